"""Writes the dist-info folder of the Python module for the Debian package.

It holds the METADATA of the wheel that the in-tree build backend makes, so
that the module the package installs is a distribution like one pip installs
(importlib.metadata.version("quorvel"), pip list), with the same name,
version and description. It has no RECORD: pip leaves the files of a Debian
package alone.

Usage: python_dist_info.py PYTHON_SOURCE_DIR OUTPUT_DIR
"""

import os
import shutil
import sys
import tempfile
import zipfile


def main():
    source, out = sys.argv[1], sys.argv[2]
    sys.path.insert(0, source)
    import build_backend

    with tempfile.TemporaryDirectory() as tmp:
        wheel = os.path.join(tmp, build_backend.build_wheel(tmp))
        with zipfile.ZipFile(wheel) as whl:
            metadata = [n for n in whl.namelist() if n.endswith(".dist-info/METADATA")]
            if len(metadata) != 1:
                sys.exit("python_dist_info.py: the wheel has no single METADATA")
            data = whl.read(metadata[0])
    shutil.rmtree(out, ignore_errors=True)
    folder = os.path.join(out, os.path.dirname(metadata[0]))
    os.makedirs(folder)
    with open(os.path.join(folder, "METADATA"), "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
