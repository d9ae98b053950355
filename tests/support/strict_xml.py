"""Parses files with Python's own XML reader, which refuses what XML 1.0 forbids (a control character, even
as a character reference). Every file named, or found under a folder named, whose content begins with "<"
is parsed; so is every such member of a zip archive. Prints one line per file that does not parse and a
last line "parsed N"; the exit code is 1 when any file did not parse."""
import os
import sys
import xml.etree.ElementTree as ElementTree
import zipfile


def parse(name, data, refused):
    if not data.lstrip(b"\xef\xbb\xbf \t\r\n").startswith(b"<"):
        return 0
    try:
        ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        refused.append(f"{name}: {error}")
    return 1


def main():
    refused = []
    parsed = 0
    for named in sys.argv[1:]:
        if os.path.isdir(named):
            paths = [os.path.join(folder, name) for folder, _, names in os.walk(named) for name in names]
        else:
            paths = [named]
        for path in sorted(paths):
            if zipfile.is_zipfile(path):
                with zipfile.ZipFile(path) as archive:
                    for member in archive.namelist():
                        parsed += parse(f"{path}!{member}", archive.read(member), refused)
            else:
                with open(path, "rb") as file:
                    parsed += parse(path, file.read(), refused)
    for line in refused:
        print(line)
    print(f"parsed {parsed}")
    return 1 if refused else 0


sys.exit(main())
