"""Builds the d88image wheel: the native module, compiled from src/ and
linked with the reader and volume libraries that CMake builds (position-
independent) into the folder D88_CMAKE_BUILD names; make python does both."""

import os
import re
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(d88extract\s+VERSION\s+([0-9.]+)", text)
    if found is None:
        raise SystemExit("no project version in CMakeLists.txt")
    return found.group(1)


def libraries_folder() -> Path:
    folder = os.environ.get("D88_CMAKE_BUILD")
    if not folder:
        raise SystemExit("D88_CMAKE_BUILD must name the CMake build of the libraries (make python)")
    return Path(folder).resolve()


VERSION = project_version()
LIBS = libraries_folder()


class BuildPy(build_py):
    """Writes the project's version into the package as it is copied."""

    def run(self) -> None:
        super().run()
        init = Path(self.build_lib) / "d88image" / "__init__.py"
        text = init.read_text(encoding="utf-8")
        text = re.sub(r'^__version__ = ".*"$', f'__version__ = "{VERSION}"', text, flags=re.M)
        init.write_text(text, encoding="utf-8")


native = Pybind11Extension(
    "d88image._native",
    ["src/Module.cpp"],
    include_dirs=[str(ROOT / "image" / "include"), str(ROOT / "volume" / "include")],
    # The volume library first: it needs the core, which needs the reader.
    extra_objects=[
        str(LIBS / "volume" / "libd88volume.a"),
        str(LIBS / "volume" / "libd88volume_core.a"),
        str(LIBS / "image" / "libd88image.a"),
    ],
    define_macros=[("_FILE_OFFSET_BITS", "64")],
    cxx_std=17,
    extra_compile_args=["-Wall", "-Wextra", "-Wpedantic"],
)

setup(
    name="d88image",
    version=VERSION,
    description="Lists and reads the files of every disk in a D88 floppy-disk image file",
    license="MIT",
    packages=["d88image"],
    package_data={"d88image": ["py.typed", "*.pyi"]},
    ext_modules=[native],
    cmdclass={"build_py": BuildPy},
    python_requires=">=3.9",
    zip_safe=False,
)
