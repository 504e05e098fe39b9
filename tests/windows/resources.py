# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The resources of the built .exe, read back as Windows reads them: the PE
headers lead to the resource section, its directory tree to each resource,
and the icon group, the version resource and the manifest are parsed, not
searched for.

    resources.py PROGRAM.exe VERSION ICON.ico
"""

import struct
import sys
import unittest
import xml.etree.ElementTree as ElementTree

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24
MANIFEST_ID = 1  # CREATEPROCESS_MANIFEST_RESOURCE_ID
ITALIAN = 0x0410
CODE_PAGE_1252 = 1252
RESOURCE_DIRECTORY = 2  # index of the resource table in the data directories
# The icon's images, smallest first; a width or height of 256 is stored as 0.
ICON_SIZES = [16, 24, 32, 48, 256]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
}

program = version = icon = None


class PortableExecutable:
    def __init__(self, data):
        self.data = data
        (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
        if data[pe_offset:pe_offset + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        _, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data,
                                                                    pe_offset + 4)
        optional = pe_offset + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        self.resource_rva, _ = struct.unpack_from("<II", data, directories + 8 * RESOURCE_DIRECTORY)
        self.sections = []
        table = optional + optional_size
        for index in range(sections):
            virtual_size, rva, raw_size, raw_offset = struct.unpack_from(
                "<IIII", data, table + 40 * index + 8)
            self.sections.append((rva, max(virtual_size, raw_size), raw_offset))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA {rva:#x} in no section")

    def entries(self, directory_offset):
        """(id, is_directory, offset) for each entry of a resource directory."""
        base = self.offset(self.resource_rva)
        named, numbered = struct.unpack_from("<HH", self.data, directory_offset + 12)
        for index in range(named + numbered):
            name, target = struct.unpack_from("<II", self.data, directory_offset + 16 + 8 * index)
            yield name, bool(target & 0x80000000), base + (target & 0x7FFFFFFF)

    def resources(self):
        """{(type, id, language): bytes} for every resource."""
        found = {}
        root = self.offset(self.resource_rva)
        for type_id, _, names in self.entries(root):
            for name_id, _, languages in self.entries(names):
                for language, _, leaf in self.entries(languages):
                    rva, size = struct.unpack_from("<II", self.data, leaf)
                    start = self.offset(rva)
                    found[(type_id, name_id, language)] = self.data[start:start + size]
        return found


def icon_image_size(image):
    """(width, height, bits per pixel) of one icon image: a PNG, or a
    bitmap whose height counts its colour and its mask rows."""
    if image.startswith(PNG_SIGNATURE):
        width, height, depth, colour_type = struct.unpack_from(">IIBB", image, 16)
        channels = {6: 4, 2: 3}[colour_type]
        return width, height, depth * channels
    _, width, double_height, _, bits = struct.unpack_from("<IiiHH", image)
    return width, double_height // 2, bits


def read_block(data, at):
    """One VS_VERSIONINFO-style block: (key, value bytes, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    # A text value counts UTF-16 characters, a binary one bytes.
    value_size = value_length * 2 if value_type == 1 else value_length
    value = data[value_at:value_at + value_size]
    children = []
    child = (value_at + value_size + 3) & ~3
    while child < end:
        block = read_block(data, child)
        children.append(block)
        child = (block[3] + 3) & ~3
    return key, value, children, end


class Resources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(program, "rb") as file:
            cls.resources = PortableExecutable(file.read()).resources()

    def test_first_icon_group(self):
        groups = sorted(key for key in self.resources if key[0] == RT_GROUP_ICON)
        self.assertEqual(groups, [(RT_GROUP_ICON, 1, ITALIAN)], "one icon group, the first")
        group = self.resources[groups[0]]
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind, count), (0, 1, len(ICON_SIZES)))
        with open(icon, "rb") as file:
            ico = file.read()
        self.assertEqual(struct.unpack_from("<HHH", ico), (0, 1, count))
        sizes = []
        for index in range(count):
            width, height, _, _, _, bits, size, icon_id = struct.unpack_from(
                "<BBBBHHIH", group, 6 + 14 * index)
            width, height = width or 256, height or 256
            sizes.append(width)
            self.assertEqual(bits, 32, "not 8-bit alpha")
            image = self.resources.get((RT_ICON, icon_id, ITALIAN))
            self.assertIsNotNone(image, f"the group names icon {icon_id}, which is missing")
            self.assertEqual(len(image), size)
            self.assertEqual(icon_image_size(image), (width, height, bits))
            # Each image is the one that the build's .ico holds at that place.
            ico_size, ico_offset = struct.unpack_from("<II", ico, 6 + 16 * index + 8)
            self.assertEqual(image, ico[ico_offset:ico_offset + ico_size])
        self.assertEqual(sizes, ICON_SIZES)

    def version_resource(self):
        found = {key: value for key, value in self.resources.items() if key[0] == RT_VERSION}
        self.assertEqual(list(found), [(RT_VERSION, 1, ITALIAN)], "one Italian version resource")
        key, fixed, children, _ = read_block(found[(RT_VERSION, 1, ITALIAN)], 0)
        self.assertEqual(key, "VS_VERSION_INFO")
        return fixed, {child[0]: child for child in children}

    def test_fixed_file_version(self):
        fixed, _ = self.version_resource()
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
        self.assertEqual(signature, 0xFEEF04BD)
        major, minor, patch = (int(part) for part in version.split("."))
        expected = ((major << 16) | minor, patch << 16)
        self.assertEqual((file_ms, file_ls), expected)
        self.assertEqual((product_ms, product_ls), expected)

    def test_strings_in_italian_code_page_1252(self):
        _, blocks = self.version_resource()
        tables = blocks["StringFileInfo"][2]
        self.assertEqual([table[0] for table in tables], ["041004E4"])
        strings = {key: value.decode("utf-16-le").rstrip("\0")
                   for key, value, _, _ in tables[0][2]}
        self.assertEqual(strings["CompanyName"], "the deltatempo developers")
        self.assertEqual(strings["ProductName"], "deltatempo")
        self.assertEqual(strings["OriginalFilename"], "deltatempo.exe")
        self.assertEqual(strings["InternalName"], "deltatempo")
        self.assertEqual(strings["FileVersion"], version)
        self.assertEqual(strings["ProductVersion"], version)
        self.assertTrue(strings["FileDescription"])
        self.assertRegex(strings["LegalCopyright"], r"the deltatempo developers.*\bMIT\b")
        translation = {key: value for key, value, _, _ in blocks["VarFileInfo"][2]}
        self.assertEqual(struct.unpack("<HH", translation["Translation"]),
                         (ITALIAN, CODE_PAGE_1252))

    def test_manifest(self):
        manifests = [value for key, value in self.resources.items()
                     if key[:2] == (RT_MANIFEST, MANIFEST_ID)]
        self.assertEqual(len(manifests), 1, "one application manifest")
        root = ElementTree.fromstring(manifests[0])
        levels = [element.get("level") for element in root.iter()
                  if element.tag.endswith("}requestedExecutionLevel")]
        self.assertEqual(levels, ["asInvoker"])
        supported = {element.get("Id").lower() for element in root.iter()
                     if element.tag.endswith("}supportedOS")}
        self.assertEqual(supported, SUPPORTED_OS)


if __name__ == "__main__":
    program, version, icon = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0], "-v"])
