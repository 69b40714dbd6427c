/*
 * Turns a JSON call from page script into a call of a script bridge method, and the method's
 * result back into JSON. Under the endpoint's mutex, Call finds or makes the named window and
 * converts the arguments against the objects that window keeps. The method then runs outside the
 * mutex in a UI turn, with the window held by shared_ptr so that DropWindow cannot free it
 * meanwhile. An object result goes through Keep, which bounds the objects per window and the bytes
 * over all windows; Forget and Erase keep the byte totals matching what is stored.
 */
#include "tools/tavcenter/bridge_endpoint.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "tav/platform/text.h"
#include "tools/tavcenter/ui_lock.h"

namespace MRTTAV::tavcenter {
namespace {

using nlohmann::json;

// Call refuses an empty window name or one longer than this many bytes.
constexpr size_t kMaxWindowName = 64;

bool Refuse(std::string* answer, const std::string& why) {
  *answer = why;
  return false;
}

// The unsigned case comes first because a value above the int64 range would wrap through
// get<int64_t>; both branches refuse anything outside int32, so 3000000000 gives nullopt.
std::optional<int32_t> IntegerOf(const json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const uint64_t number = value.get<uint64_t>();
      if (number > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
      return static_cast<int32_t>(number);
    }
    const int64_t number = value.get<int64_t>();
    if (number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<int32_t>::max()) {
      return std::nullopt;
    }
    return static_cast<int32_t>(number);
  }
  // A string counts only if all of it parses as decimal: "42" and "-7" give numbers, while "42x",
  // " 42", "+42", "" and out-of-range text give nullopt.
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return number;
  }
  return std::nullopt;
}

// The call's arguments as the method takes them; objects are looked up among
// those handed to the window's page.
template <typename KeptObjects>
std::vector<BridgeValue> ConvertArguments(const json& given, const BridgeMethod& method,
                                          const KeptObjects& objects) {
  std::vector<BridgeValue> arguments;
  for (size_t i = 0; i < given.size(); ++i) {
    const json& value = given[i];
    // Arguments past the method's list get kVoid, so only the type-free fallbacks below apply to
    // them.
    const BridgeType wanted = i < method.arguments.size() ? method.arguments[i] : BridgeType::kVoid;
    BridgeValue converted;  // null, and whatever cannot be converted: refused by the bridge
    if (wanted == BridgeType::kString && value.is_string()) {
      converted = WStringEx(platform::Utf8ToWide(value.get_ref<const std::string&>()));
    } else if (wanted == BridgeType::kString && value.is_number()) {
      converted = WStringEx(platform::Utf8ToWide(value.dump()));
    } else if (wanted == BridgeType::kInt && IntegerOf(value)) {
      converted = *IntegerOf(value);
    } else if (wanted == BridgeType::kBool && value.is_boolean()) {
      converted = value.get<bool>();
    } else if (wanted == BridgeType::kBool && value.is_number()) {
      converted = value.get<double>() != 0;
    } else if (wanted == BridgeType::kObject && value.is_object() && value.contains("object") &&
               value["object"].is_number_integer()) {
      // An id this window does not keep, or has since forgotten, leaves the value null.
      auto object = objects.find(value["object"].get<int32_t>());
      if (object != objects.end()) converted = object->second.object;
    } else if (value.is_string()) {
      converted = WStringEx(platform::Utf8ToWide(value.get_ref<const std::string&>()));
    } else if (value.is_boolean()) {
      converted = value.get<bool>();
    } else if (IntegerOf(value) && value.is_number()) {
      converted = *IntegerOf(value);
    }
    arguments.push_back(std::move(converted));
  }
  return arguments;
}

}  // namespace

BridgeEndpoint::BridgeEndpoint(BridgeFactory factory, PathToUrl path_to_url,
                               size_t max_object_bytes)
    : factory_(std::move(factory)),
      path_to_url_(std::move(path_to_url)),
      max_object_bytes_(max_object_bytes) {}

BridgeEndpoint::~BridgeEndpoint() { DropAll(); }

void BridgeEndpoint::DropWindow(const std::string& window) {
  platform::MutexLock lock(mutex_);
  if (auto found = windows_.find(window); found != windows_.end()) Erase(found);
}

void BridgeEndpoint::DropAll() {
  platform::MutexLock lock(mutex_);
  while (!windows_.empty()) Erase(windows_.begin());
}

// The window's bytes leave the total here; a call still holding this Window by shared_ptr keeps
// its objects, which are no longer counted.
void BridgeEndpoint::Erase(std::map<std::string, std::shared_ptr<Window>>::iterator window) {
  object_bytes_ -= window->second->object_bytes;
  windows_.erase(window);
}

void BridgeEndpoint::Forget(Window& window, std::map<int32_t, Kept>::iterator object) {
  window.object_bytes -= object->second.bytes;
  object_bytes_ -= object->second.bytes;
  window.objects.erase(object);
}

void BridgeEndpoint::Keep(Window& window, int32_t id, ScriptObject object, size_t bytes) {
  // Ids come from the window's rising next_object and order from the endpoint-wide counter, so
  // within a window the lowest id is also the oldest.
  window.objects[id] = Kept{std::move(object), bytes, ++objects_kept_};
  window.object_bytes += bytes;
  object_bytes_ += bytes;
  // Past the per-window count, the first map entry goes: the lowest id, and so the oldest.
  if (window.objects.size() > kMaxObjectsPerWindow) Forget(window, window.objects.begin());
  // A page may ask for a large object again and again (each answer a new one):
  // the oldest of any window go, never the one just kept, which is the newest.
  while (object_bytes_ > max_object_bytes_) {
    Window* oldest = nullptr;
    for (const auto& [name, other] : windows_) {
      if (!other->objects.empty() &&
          (oldest == nullptr ||
           other->objects.begin()->second.order < oldest->objects.begin()->second.order)) {
        oldest = other.get();
      }
    }
    // Stops once the oldest left is the one just kept, so an object over the cap stays. With cap
    // 10, a lone 12-byte object remains at 12; a 6-byte older object plus a new 8-byte one makes
    // 14, which drops to 8.
    if (oldest == nullptr || oldest->objects.begin()->second.order == objects_kept_) break;
    Forget(*oldest, oldest->objects.begin());
  }
}

bool BridgeEndpoint::Call(const std::string& body, std::string* answer) {
  // Malformed text yields a discarded value instead of throwing, and the object check then refuses
  // it.
  const json request = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!request.is_object()) return Refuse(answer, "the call is no JSON object");
  const auto window_field = request.find("window");
  const auto method_field = request.find("method");
  const auto arguments_field = request.find("arguments");
  if (window_field == request.end() || !window_field->is_string() ||
      window_field->get_ref<const std::string&>().empty() ||
      window_field->get_ref<const std::string&>().size() > kMaxWindowName) {
    return Refuse(answer, "the call names no window");
  }
  if (method_field == request.end() || !method_field->is_string()) {
    return Refuse(answer, "the call names no method");
  }
  if (arguments_field != request.end() && !arguments_field->is_array()) {
    return Refuse(answer, "the arguments are no list");
  }
  const WStringEx method_name(platform::Utf8ToWide(method_field->get_ref<const std::string&>()));
  const BridgeMethod* method = FindScriptBridgeMethod(method_name);
  if (method == nullptr) return Refuse(answer, "no such method: " + method_field->get<std::string>());

  const std::string& window_name = window_field->get_ref<const std::string&>();
  std::shared_ptr<Window> window;
  std::vector<BridgeValue> arguments;
  {
    platform::MutexLock lock(mutex_);
    auto found = windows_.find(window_name);
    if (found == windows_.end()) {
      auto made = std::make_shared<Window>();
      // The factory runs with the mutex held; `host` points into the heap-held Window that will
      // own the bridge.
      made->bridge = factory_(window_name, &made->host);
      // A refused name is not stored, so the next call with it asks the factory again.
      if (!made->bridge) return Refuse(answer, "no such window: " + window_name);
      made->made = ++windows_made_;
      // The window made first is evicted before the new one enters, so the new window is never the
      // one dropped and the count never passes kMaxWindows.
      if (windows_.size() >= kMaxWindows) {
        Erase(std::min_element(windows_.begin(), windows_.end(),
                               [](const auto& a, const auto& b) {
                                 return a.second->made < b.second->made;
                               }));
      }
      found = windows_.emplace(window_name, std::move(made)).first;
    }
    window = found->second;
    if (arguments_field != request.end()) {
      // Converted under the mutex because the mutex guards the window's objects map.
      arguments = ConvertArguments(*arguments_field, *method, window->objects);
    }
  }

  std::optional<BridgeValue> result;
  json actions;
  {
    UiTurn turn;
    // The UI turn runs calls one at a time across server threads; the actions are taken in the
    // same turn, so those this call caused go back with its answer.
    result = window->bridge->Invoke(method->dispatch_id, arguments);
    actions = window->host.TakeActions();
  }
  // The value stays JSON null for a missing result or a null object.
  json reply = json::object();
  reply["value"] = nullptr;
  if (!actions.empty()) reply["actions"] = std::move(actions);
  if (result) {
    if (const bool* flag = std::get_if<bool>(&*result)) reply["value"] = *flag;
    if (const int32_t* number = std::get_if<int32_t>(&*result)) reply["value"] = *number;
    if (const WStringEx* text = std::get_if<WStringEx>(&*result)) {
      // "GetMessageLocalPath" answers the message's own relative path, as it
      // stands; the page qualifies it into an address.
      const bool path = method->dispatch_id == GetScriptDispatchId(L"QualifyRelativePath");
      reply["value"] = path ? (text->empty() ? std::string() : path_to_url_(*text))
                            : platform::WideToUtf8(*text);
    }
    if (const ScriptObject* object = std::get_if<ScriptObject>(&*result); object && *object) {
      // The XML is made before the mutex is taken; its size is what the byte bounds charge.
      std::string xml = (*object)->XmlUtf8();
      platform::MutexLock lock(mutex_);
      // The id is taken even when the object is not kept, and the page is then handed an id that
      // finds nothing.
      const int32_t id = window->next_object++;
      // A window dropped during the call keeps nothing: it goes once the call ends.
      const auto found = windows_.find(window_name);
      if (found != windows_.end() && found->second == window) {
        Keep(*window, id, *object, xml.size());
      }
      reply["value"] = {{"object", id}, {"xml", std::move(xml)}};
    }
  }
  *answer = reply.dump(-1, ' ', false, json::error_handler_t::replace);
  return true;
}

}  // namespace MRTTAV::tavcenter
