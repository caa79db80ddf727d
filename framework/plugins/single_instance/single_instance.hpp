#pragma once
// The single-instance plug-in: the first launch listens at the endpoint for the life of the process;
// every later launch hands it its command line and ends with status 0 while the application is being
// built, before any window exists.
#include <functional>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace mekado::fw::single_instance {

// Called in the running instance, on a worker of the runtime, once per later launch.
using Callback = std::function<void(App app, std::vector<std::string> arguments, std::string working_dir)>;

struct Options {
  // The socket's path. Empty: the one named after the application's identifier (endpoint_for).
  std::string endpoint;
};

class SingleInstance final : public Plugin {
 public:
  explicit SingleInstance(Callback callback, Options options = {});
  std::string_view name() const override { return "single-instance"; }
  // Never fails: an endpoint that cannot be used leaves this launch running alone, without listening.
  // An App that no process launch stands behind (no command line in its context) is left alone.
  Status init(App app) override;

 private:
  Callback callback_;
  Options options_;
};

}  // namespace mekado::fw::single_instance
