#!/usr/bin/env python3
"""Checks the Windows plug-in DLL as the host sees it, from the file alone:

- it is a 64-bit x86 DLL whose export table names exactly EffectMain and
  PluginDataEntryFunction2;
- it imports only DLLs every Windows system has (no compiler runtime such as
  libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll);
- its plug-in resource ("PiPL" number 16000) holds the registration data.

Usage: check_windows_plugin.py <korvane.aex>
Prints what it found; exits 1 with the reasons on any difference.
"""
import struct
import sys

EXPECTED_EXPORTS = ["EffectMain", "PluginDataEntryFunction2"]

# DLLs that ship with Windows (lower case). The plug-in may use any of them.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "ole32.dll",
    "shell32.dll", "msvcrt.dll", "ucrtbase.dll", "ntdll.dll", "bcrypt.dll",
    "d3d11.dll", "dxgi.dll", "d3dcompiler_47.dll",
}

# The registration data, as the resource must carry it: key -> value. Codes
# and numbers as 32-bit numbers, texts as str.
EXPECTED_PROPERTIES = [
    ("kind", "eFKT"),
    ("name", "korvane"),
    ("catg", "Tessaro"),
    ("8664", "EffectMain"),
    ("ePVR", 0x00020000),
    ("eSVR", (13 << 16) | 28),
    ("eVER", 0x88622),
    ("eINF", 0),
    ("eGLO", 0x06008006),
    ("eGL2", 0x08001409),
    ("eMNA", "Korvane.Native"),
    ("aeRD", 8),
    ("eURL", ""),
]
PASCAL_TEXTS = {"name", "catg", "eMNA", "eURL"}
C_TEXTS = {"8664"}
CODES = {"kind"}


class Image:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not a Windows executable (no MZ header)")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        machine, sections, _, _, _, optional_size, characteristics = struct.unpack_from(
            "<HHIIIHH", data, pe + 4)
        self.machine = machine
        self.is_dll = bool(characteristics & 0x2000)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        if self.magic != 0x20B:
            raise ValueError("not a 64-bit (PE32+) image")
        directories = optional + 112
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i)
                            for i in range(16)]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            _, virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from(
                "<8sIIII", data, table + 40 * i)
            self.sections.append((virtual_address, max(virtual_size, raw_size), raw_pointer))

    def offset(self, rva):
        for address, size, pointer in self.sections:
            if address <= rva < address + size:
                return pointer + rva - address
        raise ValueError("address 0x%x is in no section" % rva)

    def c_string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")


def exports(image):
    rva, size = image.directories[0]
    if size == 0:
        return []
    names, _, names_rva = struct.unpack_from("<III", image.data, image.offset(rva) + 24)
    return sorted(image.c_string(struct.unpack_from("<I", image.data,
                                                    image.offset(names_rva) + 4 * i)[0])
                  for i in range(names))


def imports(image):
    rva, size = image.directories[1]
    found = []
    at = image.offset(rva) if size else None
    while at is not None:
        descriptor = struct.unpack_from("<IIIII", image.data, at)
        if descriptor == (0, 0, 0, 0, 0):
            break
        found.append(image.c_string(descriptor[3]))
        at += 20
    return found


def resource(image, type_name, number):
    """The bytes of the first language of resource `type_name`/`number`."""
    base_rva, size = image.directories[2]
    if size == 0:
        return None
    base = image.offset(base_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", image.data, base + directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", image.data, base + directory + 16 + 8 * i)
            if name & 0x80000000:
                at = base + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", image.data, at)[0]
                name = image.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield name, target

    def find(directory, wanted):
        for name, target in entries(directory):
            if (name.upper() == wanted.upper() if isinstance(name, str) and
                    isinstance(wanted, str) else name == wanted):
                return target
        return None

    by_type = find(0, type_name)
    if by_type is None or not by_type & 0x80000000:
        return None
    by_number = find(by_type & 0x7FFFFFFF, number)
    if by_number is None or not by_number & 0x80000000:
        return None
    languages = list(entries(by_number & 0x7FFFFFFF))
    if not languages or languages[0][1] & 0x80000000:
        return None
    data_rva, data_size = struct.unpack_from("<II", image.data, base + languages[0][1])
    start = image.offset(data_rva)
    return image.data[start:start + data_size]


def code(value):
    """A four-character code stored as a little-endian number."""
    return value[::-1].decode("ascii")


def properties(pipl):
    """The (vendor, key, data) triples of a Windows plug-in resource."""
    marker, version, count = struct.unpack_from("<HII", pipl, 0)
    if marker != 1 or version != 0:
        raise ValueError("resource header %d/%d, expected 1/0" % (marker, version))
    at = 10
    found = []
    for _ in range(count):
        vendor, key, _, length = struct.unpack_from("<4s4sII", pipl, at)
        if length % 4 != 0:
            raise ValueError("property %s has length %d, not padded to 4" % (code(key), length))
        found.append((code(vendor), code(key), pipl[at + 16:at + 16 + length]))
        at += 16 + length
    if at != len(pipl):
        raise ValueError("%d bytes after the last property" % (len(pipl) - at))
    return found


def decode(key, data):
    if key in PASCAL_TEXTS:
        return data[1:1 + data[0]].decode("latin-1")
    if key in C_TEXTS:
        return data[:data.index(b"\0")].decode("latin-1")
    if key in CODES:
        return code(data[:4])
    return struct.unpack_from("<I", data, 0)[0]


def main(path):
    try:
        with open(path, "rb") as f:
            image = Image(f.read())
    except (OSError, ValueError, struct.error) as error:
        print("check_windows_plugin: %s: %s" % (path, error), file=sys.stderr)
        return 1
    problems = []
    if image.machine != 0x8664:
        problems.append("machine 0x%x, not x86-64" % image.machine)
    if not image.is_dll:
        problems.append("not a DLL")

    found_exports = exports(image)
    print("exports: " + ", ".join(found_exports))
    if found_exports != EXPECTED_EXPORTS:
        problems.append("exports %s, expected %s" % (found_exports, EXPECTED_EXPORTS))

    found_imports = imports(image)
    print("imports: " + ", ".join(found_imports))
    for name in found_imports:
        if name.lower() not in SYSTEM_DLLS:
            problems.append("imports %s, which is not a system DLL" % name)

    pipl = resource(image, "PIPL", 16000)
    if pipl is None:
        problems.append("no plug-in resource (PiPL 16000)")
    else:
        found = properties(pipl)
        for vendor, key, data in found:
            value = decode(key, data)
            shown = "0x%08x" % value if isinstance(value, int) else repr(value)
            print("resource %s/%s: %s" % (vendor, key, shown))
        if [v for v, _, _ in found if v != "8BIM"]:
            problems.append("a property's vendor is not 8BIM")
        got = [(key, decode(key, data)) for _, key, data in found]
        if got != EXPECTED_PROPERTIES:
            problems.append("resource properties %s, expected %s" % (got, EXPECTED_PROPERTIES))

    for problem in problems:
        print("check_windows_plugin: " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
