"""The build backend of this repository's pyproject.toml (PEP 517): what
`pip install .` in the repository builds, as pre-commit does for a hook of
language python. It makes quorvel-pre-commit, a wheel that installs no file
and depends on quorvel of this repository's version, so that pip brings the
wheel of quorvel for the machine it runs on (from the package index, or
from the folders or pages that PIP_FIND_LINKS names) and with it the
command `quorvel`.

It needs nothing but Python's standard library: pip installs no build tools
for it and downloads nothing but quorvel itself. The version is the one in
CMakeLists.txt, which the executables carry too.
"""

import os
import re

import quorvel_wheel

NAME = "quorvel-pre-commit"


def _version():
    with open("CMakeLists.txt", encoding="utf-8") as f:
        found = re.search(r"^project\(quorvel VERSION ([^ )]+)", f.read(), re.MULTILINE)
    if found is None:
        raise RuntimeError("CMakeLists.txt gives no version in project(quorvel VERSION ...)")
    return found.group(1)


def _metadata():
    version = _version()
    description = ("What pre-commit installs for the hook `quorvel` of quorvel's repository: "
                   "quorvel %s, whose wheel holds the executable.\n" % version)
    return version, quorvel_wheel.metadata(NAME, version, "quorvel as a pre-commit hook",
                                           description, requires=["quorvel==" + version])


def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    version, text = _metadata()
    dist_info = "quorvel_pre_commit-%s.dist-info" % version
    os.makedirs(os.path.join(metadata_directory, dist_info), exist_ok=True)
    with open(os.path.join(metadata_directory, dist_info, "METADATA"), "w", encoding="utf-8") as f:
        f.write(text)
    return dist_info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    version, text = _metadata()
    path = quorvel_wheel.write_wheel(wheel_directory, NAME, version, "any", [], text, purelib=True)
    return os.path.basename(path)
