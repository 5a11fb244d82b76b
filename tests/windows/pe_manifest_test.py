"""Reads the resource section of a Windows executable and checks that it carries the application
manifest (RT_MANIFEST, id 1) that declares the process DPI-aware per monitor (v2, then v1), with
true/pm for the Windows versions that know only dpiAware.

usage: pe_manifest_test.py DRIFT.EXE"""
import struct
import sys
import xml.etree.ElementTree as ElementTree

RT_MANIFEST = 24
PROCESS_MANIFEST_ID = 1
RESOURCE_DIRECTORY_INDEX = 2
DPI_AWARE = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware"
DPI_AWARENESS = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness"


class PortableExecutable:
    """Just enough of the PE/COFF layout to reach the resource tree."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        section_count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + {0x10B: 96, 0x20B: 112}[magic]
        self.resource_rva, self.resource_size = struct.unpack_from("<II", data, directories + 8 * RESOURCE_DIRECTORY_INDEX)
        self.sections = []
        for index in range(section_count):
            header = optional + optional_size + 40 * index
            virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from("<IIII", data, header + 8)
            self.sections.append((virtual_address, max(virtual_size, raw_size), raw_offset))

    def offset(self, rva):
        for address, size, raw in self.sections:
            if address <= rva < address + size:
                return rva - address + raw
        raise ValueError(f"RVA {rva:#x} lies in no section")

    def entries(self, directory):
        """(id or name, offset within the resource section, is a subdirectory) of one directory."""
        base = self.offset(self.resource_rva)
        named, numbered = struct.unpack_from("<HH", self.data, base + directory + 12)
        for index in range(named + numbered):
            name, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * index)
            key = name if not name & 0x80000000 else ("named", name & 0x7FFFFFFF)
            yield key, target & 0x7FFFFFFF, bool(target & 0x80000000)

    def child(self, directory, key):
        for entry, target, is_directory in self.entries(directory):
            if entry == key and is_directory:
                return target
        return None

    def resource(self, type_id, resource_id):
        """The bytes of the first language of a resource, or None."""
        if self.resource_rva == 0:
            return None
        names = self.child(0, type_id)
        languages = self.child(names, resource_id) if names is not None else None
        if languages is None:
            return None
        for _, target, is_directory in self.entries(languages):
            if not is_directory:
                data_rva, size = struct.unpack_from("<II", self.data, self.offset(self.resource_rva) + target)
                start = self.offset(data_rva)
                return self.data[start:start + size]
        return None


def main():
    with open(sys.argv[1], "rb") as file:
        executable = PortableExecutable(file.read())
    manifest = executable.resource(RT_MANIFEST, PROCESS_MANIFEST_ID)
    if manifest is None:
        print(f"{sys.argv[1]}: no RT_MANIFEST resource with id {PROCESS_MANIFEST_ID}")
        return 1
    settings = {element.tag: (element.text or "").strip() for element in ElementTree.fromstring(manifest).iter()}
    expected = {DPI_AWARE: "true/pm", DPI_AWARENESS: "PerMonitorV2, PerMonitor"}
    wrong = {tag: settings.get(tag) for tag, value in expected.items() if settings.get(tag) != value}
    for tag, found in wrong.items():
        print(f"{tag}: expected {expected[tag]!r}, found {found!r}")
    if not wrong:
        print(f"{sys.argv[1]}: manifest {len(manifest)} bytes, {expected[DPI_AWARE]}, {expected[DPI_AWARENESS]}")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
