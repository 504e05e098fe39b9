# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
class Deltatempo < Formula
  desc "Seconds between two clock times"
  homepage "https://RELEASE-URL"
  url "https://RELEASE-URL/deltatempo-1.0.0.tar.gz"
  # Zeros until the release is published: then its tarball's, from SHA256SUMS.
  sha256 "0000000000000000000000000000000000000000000000000000000000000000"
  license "MIT"

  depends_on "cmake" => :build

  def install
    system "cmake", "-S", ".", "-B", "build", *std_cmake_args
    system "cmake", "--build", "build"
    system "cmake", "--install", "build"
  end

  test do
    # The two prompts, the result and the pause line, with the CR LF line
    # ends of the program's own platform, the Windows console.
    assert_equal "Dammi il primo tempo:  Dammi il secondo tempo:  " \
                 "Delta tempo pari a secondi:  6300\r\n" \
                 "Premere un tasto per continuare . . . \r\n",
                 pipe_output("#{bin}/deltatempo", "8 30\n10 15\n", 0)
  end
end
