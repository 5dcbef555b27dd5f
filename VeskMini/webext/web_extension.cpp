// The program's web process extension: gives each document of the program's own page scheme a
// `window.external` whose every property is a method: reading a name gives a function that calls
// it, and writing a name calls it with the value. A call is a blocking request to the program
// over its UNIX socket; script functions and objects passed along are kept here under ids, so that
// the program can call them later. Each web process holds one connection.
#include "platform/browser/bridge_protocol.h"
#include "platform/browser/script_text.h"

#include <glib-unix.h>
#include <webkit2/webkit-web-extension.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

// `value` holds one reference, which ForgetPage gives up when the main frame of `page` gets a new
// document.
struct KeptObject {
    JSCValue* value;
    uint64_t page;
};

// State shared by the whole web process. `objects` and `idsOfValues` mirror each other and must
// change together. Both counters are raised before use, so the first id handed out is 1.
struct ExtensionState {
    int socket = -1;
    uint64_t lastCall = 0;
    uint64_t lastObject = 0;
    std::map<uint64_t, KeptObject> objects;
    std::map<JSCValue*, uint64_t> idsOfValues;  // JSC keeps one wrapper per live script value
    // Replies read while another call was being waited for, keyed by call number.
    std::map<uint64_t, bridge::Message> earlyResults;
};

ExtensionState g_state;

// A function of window.external: a method by name, or another page's function by the program's id.
struct MethodData {
    std::string name;
    uint64_t page;
    uint64_t function;
};

void ForgetPage(uint64_t page)
{
    for (auto it = g_state.objects.begin(); it != g_state.objects.end();) {
        if (it->second.page != page) {
            ++it;
            continue;
        }
        // The pointer is the key here, so the entry goes before the reference does; a later object
        // could otherwise reuse the address and inherit the old id.
        g_state.idsOfValues.erase(it->second.value);
        g_object_unref(it->second.value);
        it = g_state.objects.erase(it);
    }
}

// Whether the value is plain data: null, numbers, texts, booleans, and arrays and plain objects of
// them, nested, without cycles. Such a value crosses to other pages as a copy.
constexpr char kPlainDataCheck[] = R"((function (value) {
  var open = [];
  function plain(v) {
    if (v === null) return true;
    var type = typeof v;
    if (type === 'number' || type === 'string' || type === 'boolean') return true;
    if (type !== 'object' || open.indexOf(v) >= 0 || open.length > 100) return false;
    var proto = Object.getPrototypeOf(v);
    var isArray = Array.isArray(v);
    if (isArray ? proto !== Array.prototype : proto !== Object.prototype && proto !== null) return false;
    open.push(v);
    var keys = Object.keys(v);
    for (var i = 0; i < keys.length; ++i)
      if (!plain(v[keys[i]])) return false;
    open.pop();
    return !isArray || keys.length === v.length;
  }
  return plain(value);
}))";

// The JSON copy of a plain data value; "" for any other.
std::string PlainDataCopy(JSCValue* value)
{
    JSCContext* context = jsc_value_get_context(value);
    JSCValue* check = jsc_context_evaluate(context, kPlainDataCheck, -1);
    JSCValue* answer = check ? jsc_value_function_call(check, JSC_TYPE_VALUE, value, G_TYPE_NONE) : nullptr;
    std::string copy;
    if (!jsc_context_get_exception(context) && answer && jsc_value_is_boolean(answer) && jsc_value_to_boolean(answer)) {
        char* json = jsc_value_to_json(value, 0);
        copy = json ? json : "";
        g_free(json);
    }
    jsc_context_clear_exception(context);
    if (answer)
        g_object_unref(answer);
    if (check)
        g_object_unref(check);
    return copy;
}

bridge::Value ToValue(JSCValue* value, uint64_t page)
{
    bridge::Value out;
    if (jsc_value_is_null(value)) {
        out.type = bridge::ValueType::Null;
    } else if (jsc_value_is_boolean(value)) {
        out.type = bridge::ValueType::Boolean;
        out.boolean = jsc_value_to_boolean(value);
    } else if (jsc_value_is_number(value)) {
        const double number = jsc_value_to_double(value);
        if (std::nearbyint(number) == number && number >= INT32_MIN && number <= INT32_MAX &&
            !(number == 0 && std::signbit(number))) {
            out.type = bridge::ValueType::Integer;
            out.integer = static_cast<int32_t>(number);
        } else {
            out.type = bridge::ValueType::Number;
            out.number = number;
        }
    } else if (jsc_value_is_string(value)) {
        // Through JSON, which keeps NULs and lone surrogates as escapes.
        out.type = bridge::ValueType::Text;
        char* json = jsc_value_to_json(value, 0);
        if (!json || !JsonStringToUtf16(json, out.units))
            out.units.clear();
        g_free(json);
    } else if (jsc_value_is_object(value)) {
        out.type = bridge::ValueType::Object;
        out.callable = jsc_value_is_function(value);
        if (!out.callable)
            out.text = PlainDataCopy(value);
        auto known = g_state.idsOfValues.find(value);
        if (known != g_state.idsOfValues.end()) {
            out.object = known->second;
        } else {
            out.object = ++g_state.lastObject;
            g_state.objects[out.object] = KeptObject{JSC_VALUE(g_object_ref(value)), page};
            g_state.idsOfValues[value] = out.object;
        }
    }
    return out;
}

JSCValue* CallMethod(GPtrArray* arguments, MethodData* method);
void FreeMethod(gpointer data);

JSCValue* FromValue(JSCContext* context, const bridge::Value& value, uint64_t page)
{
    switch (value.type) {
    case bridge::ValueType::Null:
        return jsc_value_new_null(context);
    case bridge::ValueType::Boolean:
        return jsc_value_new_boolean(context, value.boolean);
    case bridge::ValueType::Integer:
        return jsc_value_new_number(context, value.integer);
    case bridge::ValueType::Number:
        return jsc_value_new_number(context, value.number);
    case bridge::ValueType::Text:
        return jsc_value_new_from_json(context, Utf16ToJsonString(value.units).c_str());
    case bridge::ValueType::Object: {
        auto it = g_state.objects.find(value.object);
        if (it != g_state.objects.end())
            return JSC_VALUE(g_object_ref(it->second.value));
        if (!value.text.empty())
            return jsc_value_new_from_json(context, value.text.c_str());
        return jsc_value_new_null(context);
    }
    case bridge::ValueType::Function:
        return jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(CallMethod),
                                               new MethodData{std::string(), page, value.object}, FreeMethod,
                                               JSC_TYPE_VALUE);
    default:
        return jsc_value_new_undefined(context);
    }
}

void ServeFunctionCall(const bridge::Message& request)
{
    bridge::Message reply;
    reply.kind = bridge::Kind::FunctionResult;
    reply.call = request.call;
    auto it = g_state.objects.find(request.object);
    if (it == g_state.objects.end() || !jsc_value_is_function(it->second.value)) {
        reply.ok = false;
        reply.text = "the script function is gone";
        bridge::WriteMessage(g_state.socket, reply);
        return;
    }
    JSCValue* function = JSC_VALUE(g_object_ref(it->second.value));
    const uint64_t page = it->second.page;
    JSCContext* context = jsc_value_get_context(function);
    std::vector<JSCValue*> arguments;
    for (const bridge::Value& value : request.values)
        arguments.push_back(FromValue(context, value, page));
    JSCValue* result = jsc_value_function_callv(function, static_cast<guint>(arguments.size()), arguments.data());
    if (JSCException* exception = jsc_context_get_exception(context)) {
        // A thrown value that is not an Error (a text, null, a number) has no message.
        const char* message = jsc_exception_get_message(exception);
        reply.ok = false;
        reply.text = message ? message : "the script function threw";
        jsc_context_clear_exception(context);
    } else if (result) {
        reply.values.push_back(ToValue(result, page));
    }
    if (result)
        g_object_unref(result);
    for (JSCValue* argument : arguments)
        g_object_unref(argument);
    g_object_unref(function);
    bridge::WriteMessage(g_state.socket, reply);
}

// Serves what arrives until the reply to `call` comes; false when the program is gone.
bool AwaitResult(uint64_t call, bridge::Message& result)
{
    for (;;) {
        // Looked up on every round because calls can nest. While call 7 waits, the program may
        // call a script function that makes call 8. The inner wait may read the reply to 7 and
        // store it; the outer wait then finds it here instead of blocking on the socket for a
        // message that has already been read.
        auto early = g_state.earlyResults.find(call);
        if (early != g_state.earlyResults.end()) {
            result = std::move(early->second);
            g_state.earlyResults.erase(early);
            return true;
        }
        bridge::Message message;
        if (!bridge::ReadMessage(g_state.socket, message))
            return false;
        if (message.kind == bridge::Kind::FunctionCall)
            ServeFunctionCall(message);
        else if (message.kind == bridge::Kind::Result && message.call == call) {
            result = std::move(message);
            return true;
        } else if (message.kind == bridge::Kind::Result)
            g_state.earlyResults[message.call] = std::move(message);
    }
}

// A method call of window.external: a blocking request to the program.
JSCValue* CallProgram(JSCContext* context, uint64_t page, uint64_t function, const std::string& name,
                      const std::vector<JSCValue*>& arguments)
{
    bridge::Message request;
    request.kind = bridge::Kind::Call;
    request.call = ++g_state.lastCall;
    request.page = page;
    request.object = function;
    request.text = name;
    for (JSCValue* argument : arguments)
        request.values.push_back(ToValue(argument, page));
    bridge::Message result;
    if (g_state.socket < 0 || !bridge::WriteMessage(g_state.socket, request) || !AwaitResult(request.call, result)) {
        jsc_context_throw(context, "window.external is not available");
        return jsc_value_new_undefined(context);
    }
    if (!result.ok) {
        jsc_context_throw(context, result.text.c_str());
        return jsc_value_new_undefined(context);
    }
    return result.values.empty() ? jsc_value_new_undefined(context) : FromValue(context, result.values.front(), page);
}

JSCValue* CallMethod(GPtrArray* arguments, MethodData* method)
{
    std::vector<JSCValue*> values;
    for (guint i = 0; i < arguments->len; ++i)
        values.push_back(JSC_VALUE(g_ptr_array_index(arguments, i)));
    return CallProgram(jsc_context_get_current(), method->page, method->function, method->name, values);
}

void FreeMethod(gpointer data) { delete static_cast<MethodData*>(data); }

JSCValue* GetExternalProperty(JSCClass*, JSCContext* context, gpointer instance, const char* name)
{
    const uint64_t page = *static_cast<uint64_t*>(instance);
    return jsc_value_new_function_variadic(context, name, G_CALLBACK(CallMethod), new MethodData{name, page, 0},
                                           FreeMethod, JSC_TYPE_VALUE);
}

// A property write of a name runs that method with the value as its one argument.
gboolean SetExternalProperty(JSCClass*, JSCContext* context, gpointer instance, const char* name, JSCValue* value)
{
    g_object_unref(CallProgram(context, *static_cast<uint64_t*>(instance), 0, name, {value}));
    return TRUE;
}

void FreePageId(gpointer data) { delete static_cast<uint64_t*>(data); }

// Kept by pointer for the classes' whole life.
const JSCClassVTable kExternalVTable = {GetExternalProperty, SetExternalProperty, nullptr, nullptr, nullptr,
                                        nullptr,             nullptr,             nullptr, nullptr};

// Notices get no reply. Without a connection they are dropped.
void SendPageNotice(bridge::Kind kind, uint64_t page)
{
    bridge::Message message;
    message.kind = kind;
    message.page = page;
    if (g_state.socket >= 0)
        bridge::WriteMessage(g_state.socket, message);
}

bool OfPageScheme(WebKitFrame* frame)
{
    const char* uri = webkit_frame_get_uri(frame);
    const size_t length = sizeof bridge::kPageScheme - 1;
    // The colon rules out longer schemes with the same beginning: for a scheme "abc", "abc:x"
    // matches and "abcd:x" does not. A match of the first `length` characters means that index can
    // be read.
    return uri && std::strncmp(uri, bridge::kPageScheme, length) == 0 && uri[length] == ':';
}

// Runs when a frame gets a fresh global object, before the document's own scripts, so `external`
// is there from their first line.
void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    const uint64_t pageId = webkit_web_page_get_id(page);
    // Only the main frame stands for the page's document; a reloading subframe must not drop
    // objects that the rest of the page has handed out. This comes before the scheme check, so
    // leaving for another scheme also clears them.
    if (webkit_frame_is_main_frame(frame)) {
        ForgetPage(pageId);
        SendPageNotice(bridge::Kind::DocumentGone, pageId);
    }
    if (!OfPageScheme(frame))
        return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCClass* externalClass =
        jsc_context_register_class(context, "VeskExternal", nullptr, const_cast<JSCClassVTable*>(&kExternalVTable),
                                   FreePageId);
    // The object owns its copy of the page id, which FreePageId deletes.
    JSCValue* external = jsc_value_new_object(context, new uint64_t(pageId), externalClass);
    JSCValue* global = jsc_context_get_global_object(context);
    jsc_value_object_define_property_data(global, "external", JSC_VALUE_PROPERTY_CONFIGURABLE, external);
    // The global object now holds `external`, so the local references can go. The class belongs to
    // the context and is not released here.
    g_object_unref(global);
    g_object_unref(external);
    g_object_unref(context);
    // Sent after DocumentGone for a main frame, so the program first drops the old document and
    // then learns of the new one.
    SendPageNotice(bridge::Kind::Page, pageId);
}

// Takes messages that arrive while no script call is blocked in AwaitResult, through the main
// loop.
gboolean OnSocketReadable(gint, GIOCondition condition, gpointer)
{
    bridge::Message message;
    if ((condition & (G_IO_HUP | G_IO_ERR)) || !bridge::ReadMessage(g_state.socket, message)) {
        // Setting the socket to -1 makes later calls throw at once instead of using a closed
        // descriptor. Returning G_SOURCE_REMOVE ends the watch on it.
        close(g_state.socket);
        g_state.socket = -1;
        return G_SOURCE_REMOVE;
    }
    if (message.kind == bridge::Kind::FunctionCall)
        ServeFunctionCall(message);
    else if (message.kind == bridge::Kind::Result)
        g_state.earlyResults[message.call] = std::move(message);
    return G_SOURCE_CONTINUE;
}

// Only a program of this process's own user is spoken to.
int Connect(const std::string& name)
{
    sockaddr_un address;
    socklen_t length = 0;
    if (!bridge::AbstractAddress(name, address, length))
        return -1;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    pid_t program = 0;
    if (connect(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 || !bridge::PeerIsSameUser(socket, program)) {
        close(socket);
        return -1;
    }
    return socket;
}

// The page's script may keep this process's main loop busy for ever; a thread of its own ends the
// process once the program's end of the connection is gone.
void WatchProgram(int socket)
{
    const int watched = dup(socket);
    if (watched < 0)
        return;
    std::thread([watched] {
        pollfd polled{watched, POLLRDHUP, 0};
        while (poll(&polled, 1, -1) < 0 || !(polled.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            polled.revents = 0;
        _exit(0);
    }).detach();
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                               const GVariant* userData)
{
    const char* path = userData && g_variant_is_of_type(const_cast<GVariant*>(userData), G_VARIANT_TYPE_STRING)
                           ? g_variant_get_string(const_cast<GVariant*>(userData), nullptr)
                           : nullptr;
    if (!path || (g_state.socket = Connect(path)) < 0)
        return;
    WatchProgram(g_state.socket);
    g_unix_fd_add(g_state.socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnSocketReadable,
                  nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(OnWindowObjectCleared),
                     nullptr);
}
