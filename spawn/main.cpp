// mekado-spawn: the companion executable. Only its Windows build does real work; this build says so
// on standard error and ends with status 2.
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::string_view kNotice = "mekado-spawn yalnizca Windows icin derlenir.\n";
constexpr int kExitStatus = 2;

bool descriptor_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// A closed standard descriptor is occupied with /dev/null, so that nothing this process opens later
// can land on 0, 1 or 2 and receive output meant for a terminal. Returns which of the three were open
// when the process started.
std::array<bool, 3> guard_standard_descriptors() {
  std::array<bool, 3> was_open{};
  for (int fd = 0; fd < 3; ++fd) {
    was_open[fd] = descriptor_open(fd);
    if (!was_open[fd]) {
      // open() answers the lowest free descriptor, which is this one since the ones below are taken.
      const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened != -1 && opened != fd) close(opened);
    }
  }
  return was_open;
}

// One write(2) call carries the whole line whenever the kernel takes it at once, so concurrent writers
// to the same terminal or log cannot split it; a short write or EINTR only continues with the rest.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // EPIPE, EBADF, ENOSPC...: nobody to tell, the exit status still says it.
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

int main() {
  // A reader that went away must cost the line, not the process: the exit status is the answer.
  std::signal(SIGPIPE, SIG_IGN);
  const std::array<bool, 3> was_open = guard_standard_descriptors();

  if (was_open[2]) write_all(STDERR_FILENO, kNotice);

  std::fflush(stdout);
  return kExitStatus;
}
