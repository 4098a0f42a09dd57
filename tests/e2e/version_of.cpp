// Prints the file version of a Windows executable as "a.b.c.d", read through the version API.
#include <windows.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: version_of FILE\n");
    return 2;
  }
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
  if (size == 0) {
    std::fprintf(stderr, "version_of: %s has no version resource\n", argv[1]);
    return 1;
  }
  // VerQueryValueA leaves info pointing into this buffer, so it must outlive the printing below.
  std::vector<char> block(size);
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  // The path "\\" selects the root block; a result shorter than the struct is rejected before its
  // fields are read.
  if (!GetFileVersionInfoA(argv[1], 0, size, block.data()) ||
      !VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &length) || length < sizeof *info) {
    std::fprintf(stderr, "version_of: cannot read the version of %s\n", argv[1]);
    return 1;
  }
  // Each DWORD packs two 16-bit parts, high half first: 0x00010002 and 0x00030004 print as
  // 1.2.3.4.
  std::printf("%u.%u.%u.%u\n", unsigned(HIWORD(info->dwFileVersionMS)), unsigned(LOWORD(info->dwFileVersionMS)),
              unsigned(HIWORD(info->dwFileVersionLS)), unsigned(LOWORD(info->dwFileVersionLS)));
  return 0;
}
