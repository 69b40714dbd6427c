/*
 * Decides whether a URL's server can be reached, and logs the outcome. CheckPass tries, in order:
 * accepting a file URL, an HTTP probe of the test URL, and a TCP connect to the host and port.
 * Last, when allowed, it tries a dial-up followed by one more pass with dialing off. CheckState
 * carries how far the pass got and the socket error into the log line.
 */
#include "framework/transport/connectivity_check.h"

#include <exception>
#include <string>

#include "tav/logger.h"
#include "framework/platform/net/http.h"
#include "framework/platform/net/tcp_probe.h"
#include "framework/names/request_templates.h"
#include "framework/transport/transport_constants.h"

namespace MRTTAV {
namespace {

struct CheckState {
  // One step per stage passed. For example, a parsed HTTP URL with no HTTP answer but a TCP
  // connect ends at 4; one that answers HTTP ends at 2; one that does not parse stays at 0.
  unsigned stage = 0;
  unsigned error = 0;
};

// Any answer will do: the probe stops as soon as the response's headers are in.
class ProbeAnswer : public platform::HttpResponseHandler {
 public:
  platform::Status OnResponse(int status, const platform::HttpHeaders&) override {
    // Any positive status counts as an answer, error statuses included.
    answered_ = status > 0;
    // Cancelling once the headers arrive spares the body download. The result comes from
    // answered_, not from the request's status.
    return Enough();
  }
  platform::Status OnBody(std::string_view) override { return Enough(); }

  bool answered() const { return answered_; }

 private:
  static platform::Status Enough() { return platform::Status::Cancelled("the probe has its answer"); }

  bool answered_ = false;
};

bool AnswersHttp(const WStringEx& url, const ParsedUrl& parts) {
  ParsedUrl test;
  // When the test URL does not parse, the full URL's parts are probed instead.
  if (!ParseUrl(ConnectivityTestUrl(url, parts), test)) test = parts;
  platform::HttpRequest request;
  request.url = RequestUrl(test);
  request.user_agent = kProbeAgent;
  request.connect_timeout = kProbeTimeout;
  request.total_timeout = kProbeTimeout;
  // The probe runs on its own thread while the engine may be posting.
  request.share_connections = false;
  ProbeAnswer answer;
  platform::PerformHttpRequest(request, answer);
  return answer.answered();
}

bool CheckPass(const WStringEx& url, bool allow_dial, CheckState& state,
               const connectivity_internal::DialAttempt& dial) {
  ParsedUrl parts;
  if (!ParseUrl(url, parts)) return false;
  ++state.stage;
  if (parts.scheme == UrlScheme::kFile) return true;
  ++state.stage;
  if (AnswersHttp(url, parts)) return true;
  ++state.stage;
  platform::TcpProbeResult probe =
      platform::ProbeTcpConnect(parts.server.ToUtf8(), parts.port, kTcpProbeTimeout);
  // A socket that cannot be made ends the pass with its error, before any dial attempt.
  if (probe.outcome == platform::TcpProbeOutcome::kSocketFailed) {
    state.error = static_cast<unsigned>(probe.error);
    return false;
  }
  ++state.stage;
  if (probe.outcome == platform::TcpProbeOutcome::kConnected) return true;
  ++state.stage;
  state.error = static_cast<unsigned>(probe.error);
  // A dial is tried only when allowed, when a dial function is given, and when that function
  // reports success.
  if (!allow_dial || !dial || !dial()) return false;
  ++state.stage;
  const unsigned first_error = state.error;
  // With allow_dial false, the second pass cannot dial again, and stage keeps counting on from the
  // first pass. The first pass's error is then restored, so the log shows the failure seen before
  // dialing.
  bool connected = CheckPass(url, false, state, dial);
  state.error = first_error;
  return connected;
}

}  // namespace

WStringEx ConnectivityTestUrl(const WStringEx& url, const ParsedUrl& parts) {
  if (parts.object.empty() || parts.object_offset == 0 || parts.object_offset > url.size()) {
    return url;
  }
  return url.Left(parts.object_offset);
}

bool IsInternetConnected(const WStringEx& url, bool allow_dial) {
  return connectivity_internal::IsInternetConnected(url, allow_dial,
                                                    &connectivity_internal::AttemptDialUp);
}

namespace connectivity_internal {

// Reports no dial-up, so the public IsInternetConnected never runs a second pass.
bool AttemptDialUp() { return false; }

bool IsInternetConnected(const WStringEx& url, bool allow_dial, const DialAttempt& dial) {
  CheckState state;
  bool connected = false;
  // Any std::exception from the probes turns into false, and the log line below is still written
  // with the stage reached.
  try {
    connected = CheckPass(url, allow_dial, state, dial);
  } catch (const std::exception& error) {
    // An engine's check: a failure is its false, never an exception.
    CTAVLogger::Log(L"Connectivity check failed: " + WStringEx::FromUtf8(error.what()), 0);
    connected = false;
  }
  CTAVLogger::Log(WStringEx::Format(kConnectivityLogLine, url, connected ? L"true" : L"false",
                                    state.stage, state.error, state.error),
                  0);
  return connected;
}

}  // namespace connectivity_internal

}  // namespace MRTTAV
