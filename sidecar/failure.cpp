#include "sidecar/failure.hpp"

#include "sidecar/recovery.hpp"

namespace mekado::sidecar {

std::string_view code_text(FailureCode code) {
  switch (code) {
    case FailureCode::NotBuilt:
      return "not-built";
    case FailureCode::Spawn:
      return "spawn";
    case FailureCode::Stdout:
      return "stdout";
    case FailureCode::Protocol:
      return "protocol";
    case FailureCode::BadUrl:
      return "bad-url";
    case FailureCode::Navigate:
      return "navigate";
    case FailureCode::ServerExited:
      return "server-exited";
    case FailureCode::ServerLost:
      return "server-lost";
    case FailureCode::Timeout:
      return "timeout";
    case FailureCode::Unknown:
      return "unknown";
    case FailureCode::NotInstalled:
      return "not-installed";
  }
  return "unknown";
}

fw::Json to_json(const Failure& failure) {
  // The keys sort in the order they are written in: "code", then "detail".
  return fw::Json{{"code", code_text(failure.code)},
                  {"detail", failure.detail ? fw::Json(*failure.detail) : fw::Json(nullptr)}};
}

void show_failure(fw::App app, Failure failure) {
  app.state<Recovery>().pending_failure.set(failure);
  // A detail that is not valid UTF-8 cannot be serialised; the slot still holds the failure for the
  // page to fetch, so the broadcast is simply dropped.
  auto payload = to_json(failure);
  try {
    (void)payload.dump();
  } catch (const nlohmann::json::exception&) {
    return;
  }
  (void)app.emit(failed_event, payload);
}

}  // namespace mekado::sidecar
