#pragma once
// The stand-in status-notifier watcher and host of tests/support/fake_tray_host.py as a child process,
// asked one command at a time. Define MEKADO_FAKE_TRAY_HOST as the script's path.
#include <string>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "framework/app.hpp"

namespace mekado::test {

using fw::Json;

// The stand-in host as a child process, asked one command at a time.
class FakeTrayHost {
 public:
  FakeTrayHost() {
    g_autoptr(GError) error = nullptr;
    process_ = g_subprocess_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE), &error,
        "/usr/bin/python3", MEKADO_FAKE_TRAY_HOST, nullptr);
    if (process_ == nullptr) {
      ADD_FAILURE() << error->message;
      return;
    }
    out_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
  }
  ~FakeTrayHost() {
    if (process_ == nullptr) return;
    (void)ask("quit");
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(out_);
    g_object_unref(process_);
  }
  FakeTrayHost(const FakeTrayHost&) = delete;
  FakeTrayHost& operator=(const FakeTrayHost&) = delete;

  Json ask(const std::string& command) {
    if (process_ == nullptr) return Json{{"error", "the host did not start"}};
    std::string line = command + "\n";
    GOutputStream* in = g_subprocess_get_stdin_pipe(process_);
    if (!g_output_stream_write_all(in, line.data(), line.size(), nullptr, nullptr, nullptr) ||
        !g_output_stream_flush(in, nullptr, nullptr)) {
      return Json{{"error", "the host is gone"}};
    }
    g_autofree char* answer = g_data_input_stream_read_line(out_, nullptr, nullptr, nullptr);
    if (answer == nullptr) return Json{{"error", "the host did not answer " + command}};
    return Json::parse(answer, nullptr, false);
  }

 private:
  GSubprocess* process_ = nullptr;
  GDataInputStream* out_ = nullptr;
};

}  // namespace mekado::test
