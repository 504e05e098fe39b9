# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Just as much of Homebrew's formula API as the formula uses, to run its
# install and test blocks where Homebrew cannot run:
#
#   ruby formula_shim.rb FORMULA TARBALL WORK
#
# As `brew install` does with the downloaded url, it unpacks TARBALL and
# runs install in its top folder, with the prefix WORK/Cellar/NAME/VERSION;
# then, as `brew test` does, the test block in a folder of its own.
# DELTATEMPO_PUBLISHED_TARBALL=1 says that TARBALL is the one published at
# the formula's url, whose sha256 the formula must hold.
require "digest"
require "fileutils"
require "pathname"

HOMEBREW_LIBRARY_PATH = Pathname(__dir__)

class Formula
  class << self
    attr_reader :fields, :loaded

    def inherited(subclass)
      super
      @loaded = subclass
    end

    %i[desc homepage url sha256 license].each do |name|
      define_method(name) { |value| (@fields ||= {})[name] = value }
    end

    def depends_on(_dependency); end

    def test(&block)
      define_method(:test, &block)
    end
  end

  attr_reader :prefix

  def initialize(prefix)
    @prefix = prefix
  end

  def bin
    prefix/"bin"
  end

  # As Homebrew's formula.rb has it, less the macOS SDK's sysroot.
  def std_cmake_args(install_prefix: prefix, install_libdir: "lib", find_framework: "LAST")
    %W[
      -DCMAKE_INSTALL_PREFIX=#{install_prefix}
      -DCMAKE_INSTALL_LIBDIR=#{install_libdir}
      -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_FIND_FRAMEWORK=#{find_framework}
      -DCMAKE_VERBOSE_MAKEFILE=ON
      -DCMAKE_PROJECT_TOP_LEVEL_INCLUDES=#{HOMEBREW_LIBRARY_PATH}/cmake/trap_fetchcontent_provider.cmake
      -Wno-dev
      -DBUILD_TESTING=OFF
    ]
  end

  def system(command, *arguments)
    puts "==> #{[command, *arguments].join(" ")}"
    return if Kernel.system(command, *arguments)

    abort "formula_shim: failed (#{$?}): #{[command, *arguments].join(" ")}"
  end

  def pipe_output(command, input = nil, result = nil)
    puts "==> #{command}"
    output = IO.popen(command.to_s, "w+") do |pipe|
      pipe.write(input) unless input.nil?
      pipe.close_write
      pipe.read
    end
    assert_equal result, $?.exitstatus unless result.nil?
    output
  end

  def assert_equal(expected, actual)
    return if expected == actual

    abort "formula_shim: test failed: expected #{expected.inspect}\n" \
          "                               got #{actual.inspect}"
  end
end

formula_file, tarball, work = ARGV
abort "usage: ruby formula_shim.rb FORMULA TARBALL WORK" if work.nil?
work = Pathname(work).expand_path
load formula_file
formula_class = Formula.loaded
fields = formula_class.fields
name = File.basename(formula_file, ".rb")
version = fields[:url][/-(\d+(?:\.\d+)*)\.tar\.gz\z/, 1] or abort "formula_shim: no version in #{fields[:url]}"

sum = Digest::SHA256.file(tarball).hexdigest
if ENV["DELTATEMPO_PUBLISHED_TARBALL"] == "1"
  abort "formula_shim: sha256 #{fields[:sha256]} is not the tarball's, #{sum}" unless fields[:sha256] == sum
  puts "==> sha256 matches the published tarball"
else
  puts "==> sha256 not checked: the formula holds the published tarball's, and this one was made here " \
       "(DELTATEMPO_PUBLISHED_TARBALL=1 checks a published one)"
end

stage = work/"stage"
stage.mkpath
system("tar", "-xzf", tarball, "-C", stage.to_s) or abort "formula_shim: cannot unpack #{tarball}"
top = stage.children
abort "formula_shim: #{tarball} has no one top folder" unless top.size == 1 && top[0].directory?

formula = formula_class.new(work/"Cellar"/name/version)
Dir.chdir(top[0]) { formula.install }
testpath = work/"test"
testpath.mkpath
Dir.chdir(testpath) { formula.test }
puts "==> test do passed"
