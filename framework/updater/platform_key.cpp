/*
 * Names the build this program runs as in the words of the manifest's platform keys. compiled_arch
 * and build_target pick the architecture and operating system at compile time, so an unlisted one
 * stops the build with #error; platform_keys turns a Target into the keys tried in order.
 */
#include "framework/updater/platform_key.hpp"

namespace mekado::fw::updater {
namespace {

constexpr const char* compiled_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__)
  return "powerpc64";
#elif defined(__s390x__)
  return "s390x";
#elif defined(__loongarch64)
  return "loongarch64";
#else
#error "the updater has no platform key for this architecture"
#endif
}

}  // namespace

Target build_target() {
#if defined(__APPLE__)
  return {.os = "darwin", .arch = compiled_arch(), .bundle_kind = "app"};
#elif defined(__linux__)
  return {.os = "linux", .arch = compiled_arch(), .bundle_kind = "bundle"};
#else
#error "the updater has no platform key for this operating system"
#endif
}

// Always x86_64, whatever architecture the program was compiled for.
Target macos_target() { return {.os = "darwin", .arch = "x86_64", .bundle_kind = "app"}; }

// {linux, aarch64, bundle} gives {"linux-aarch64-bundle", "linux-aarch64"}.
std::vector<std::string> platform_keys(const Target& target) {
  const std::string base = target.os + "-" + target.arch;
  return {base + "-" + target.bundle_kind, base};
}

}  // namespace mekado::fw::updater
