/*
 * Connects script in web processes with the program's IDispatch objects, so that each side can
 * call the other. One detached I/O thread accepts connections and reads messages; it queues a
 * page's calls and notifies the window thread, where BridgeServe answers them. Calls the other way
 * leave from the page's window thread, which registers a waiter, writes the request and waits
 * until the I/O thread completes it. Pages, waiters and live script objects sit in one state
 * behind a single mutex, which is released before methods are invoked, messages written or COM
 * references dropped.
 */
#include "platform/browser/script_bridge.h"

#include "platform/browser/bridge_protocol.h"
#include "platform/com/com_object.h"
#include "platform/win32/threads.h"
#include "platform/win32/utf16.h"
#include "platform/win32/utf8.h"

#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);

// Owns the socket and closes it when the last holder lets go. Queued calls and waiters hold it
// too, so the descriptor number cannot be reused while one of them still refers to it.
struct Connection {
    Connection(int fd, pid_t process) : socket(fd), peer(process) {}
    ~Connection() { close(socket); }
    bool Write(const bridge::Message& message)
    {
        // The I/O thread and window threads both write here; the lock keeps one message's bytes
        // from landing inside another's.
        std::lock_guard<std::mutex> lock(writing);
        return bridge::WriteMessage(socket, message);
    }

    const int socket;
    const pid_t peer;  // the web process
    std::mutex writing;
};

class ScriptObject;

// The page, host and external are set before BridgeAddPage publishes the link and do not change
// afterwards. The connection, maps and queue are touched only under the bridge's mutex; the
// removed flag is atomic so that it can also be tested without it. Script objects hold the link
// while the link holds them, a cycle that DropObjects breaks.
struct PageLink {
    uint64_t page = 0;
    HWND host = nullptr;
    std::function<IDispatch*()> external;
    std::shared_ptr<Connection> connection;  // the web process of the page, once it has spoken
    std::atomic<bool> removed{false};
    std::map<uint64_t, ScriptObject*> objects;  // one reference each, dropped with the document
    std::map<uint64_t, IDispatch*> foreign;      // other pages' functions handed to it, the same
    std::deque<std::pair<std::shared_ptr<Connection>, bridge::Message>> waitingCalls;
};

// WM_LAYER_BRIDGE with this wParam: serve the waiting calls of the page in lParam.
constexpr WPARAM kServeWaitingCalls = 1;

// Lives on the stack of CallInPage. Other threads reach it only through the bridge's map with the
// mutex held, so once its entry is erased they cannot touch it any more. Completion with answered
// still false means that the connection was lost.
struct Waiter {
    QueueWait wait;
    std::shared_ptr<Connection> connection;
    bool answered = false;
    bridge::Message reply;
};

struct Bridge {
    std::mutex mutex;
    std::map<uint64_t, std::shared_ptr<PageLink>> pages;
    std::map<uint64_t, Waiter*> waiters;
    uint64_t lastCall = 0;
    uint64_t lastForeign = 0;
    std::map<const IDispatch*, ScriptObject*> scriptObjects;  // every one alive
    std::string name;
    int listener = -1;
    std::vector<pid_t> webProcesses;  // those connected now
};

Bridge& State()
{
    static Bridge* bridge = new Bridge;  // serves window threads until the process ends
    return *bridge;
}

std::shared_ptr<PageLink> FindPage(uint64_t page)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    auto it = State().pages.find(page);
    return it == State().pages.end() ? nullptr : it->second;
}

void DropObjects(PageLink& link);
bridge::Value ToValue(const VARIANT& value, const std::shared_ptr<PageLink>& link);
void FromValue(const bridge::Value& value, const std::shared_ptr<PageLink>& link, VARIANT& out);

// Runs `work` on the page's window thread and waits for it, serving the caller's queue meanwhile.
LRESULT OnHostThread(const PageLink& link, const std::function<LRESULT()>& work)
{
    if (GetWindowThreadProcessId(link.host, nullptr) == GetCurrentThreadId())
        return work();
    // The pointer to the caller's function stays valid because the caller remains in SendMessageW
    // while the window handles the message. The 0 makes BridgeServe take the pointer as a function
    // to run rather than as a page number.
    return SendMessageW(link.host, WM_LAYER_BRIDGE, 0, reinterpret_cast<LPARAM>(&work));
}

// A script object of a page. Plain data keeps the copy made when it was handed over.
class ScriptObject final : public DispatchWithoutTypes<IDispatch>, private CountedObject {
public:
    // Made under the bridge's lock, which its registration needs.
    ScriptObject(std::shared_ptr<PageLink> link, uint64_t id, bool callable, std::string copy)
        : m_link(std::move(link)), m_id(id), m_callable(callable), m_copy(std::move(copy))
    {
        State().scriptObjects[this] = this;
    }

    uint64_t Id() const { return m_id; }
    const PageLink* Link() const { return m_link.get(); }
    bool Callable() const { return m_callable; }
    const std::string& Copy() const { return m_copy; }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        return QueryFromTable(riid, object, {{&IID_IUnknown, this}, {&IID_IDispatch, this}});
    }
    ULONG AddRef() override { return AddReference(); }
    ULONG Release() override { return DropReference(); }

    // DISPID 0 calls the script function with the arguments (last first) in its page.
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override
    {
        if (member != DISPID_VALUE || !m_callable || !(flags & DISPATCH_METHOD))
            return DISP_E_MEMBERNOTFOUND;
        if (m_link->removed)
            return E_FAIL;
        return static_cast<HRESULT>(
            OnHostThread(*m_link, [&] { return static_cast<LRESULT>(CallInPage(params, result)); }));
    }

private:
    ~ScriptObject() override
    {
        // The last Release takes the bridge's mutex here, so a reference that may be the last must
        // not be dropped with that mutex held: the thread would deadlock.
        std::lock_guard<std::mutex> lock(State().mutex);
        State().scriptObjects.erase(this);
    }

    // Sends the call to the web process and turns the outcome into an HRESULT: E_FAIL when the
    // page or connection is gone, DISP_E_EXCEPTION when the page reports an error, otherwise S_OK
    // with the converted value.
    HRESULT CallInPage(DISPPARAMS* params, VARIANT* result)
    {
        std::shared_ptr<Connection> connection;
        Waiter waiter;
        bridge::Message request;
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            connection = m_link->connection;
            if (!connection || m_link->removed)
                return E_FAIL;
            request.call = ++State().lastCall;
            waiter.connection = connection;
            // Registered before the request is written, because the I/O thread may read the reply
            // before Write returns and would drop one that has no waiter.
            State().waiters[request.call] = &waiter;
        }
        request.kind = bridge::Kind::FunctionCall;
        request.page = m_link->page;
        request.object = m_id;
        // The arguments are converted with the lock released, since ToValue may take it. COM lists
        // them last first, so of three arguments rgvarg[2] is sent first; counting from cArgs down
        // to 1 keeps the unsigned index from wrapping.
        for (UINT i = params ? params->cArgs : 0; i > 0; --i)
            request.values.push_back(ToValue(params->rgvarg[i - 1], m_link));
        const bool sent = connection->Write(request);
        if (sent)
            waiter.wait.Wait(INFINITE_WAIT);
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            State().waiters.erase(request.call);
        }
        if (!sent || !waiter.answered)
            return E_FAIL;
        if (!waiter.reply.ok)
            return DISP_E_EXCEPTION;
        if (result) {
            VariantInit(result);
            if (!waiter.reply.values.empty())
                FromValue(waiter.reply.values.front(), m_link, *result);
        }
        return S_OK;
    }

    static constexpr DWORD INFINITE_WAIT = 0xFFFFFFFFu;

    const std::shared_ptr<PageLink> m_link;
    const uint64_t m_id;
    const bool m_callable;
    const std::string m_copy;
};

void DropObjects(PageLink& link)
{
    // Swapping the maps out lets the releases run without the lock that the destructors take.
    // Objects the program still holds live on through its own references.
    std::map<uint64_t, ScriptObject*> objects;
    std::map<uint64_t, IDispatch*> foreign;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        objects.swap(link.objects);
        foreign.swap(link.foreign);
    }
    for (auto& entry : objects)
        entry.second->Release();
    for (auto& entry : foreign)
        entry.second->Release();
}

std::function<void()>& DroppedValueNotice()
{
    static auto* notice = new std::function<void()>;
    return *notice;
}

// The id under which the page reaches another page's function (bridge's lock held).
uint64_t ForeignId(PageLink& link, IDispatch* function)
{
    // A function handed over twice keeps its first id and a single reference. Ids come from one
    // counter for all pages and start at 1, as a 0 in a Call means a method of window.external.
    for (const auto& entry : link.foreign)
        if (entry.second == function)
            return entry.first;
    function->AddRef();
    const uint64_t id = ++State().lastForeign;
    link.foreign[id] = function;
    return id;
}

// A script object for a page: its own objects as themselves; another page's plain data as a copy
// and its functions as callables; anything else as null.
bridge::Value ObjectValue(IDispatch* object, PageLink& link)
{
    bridge::Value out;
    out.type = bridge::ValueType::Null;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        auto found = State().scriptObjects.find(object);
        const ScriptObject* script = found == State().scriptObjects.end() ? nullptr : found->second;
        // The owner is tested first, so a page's own object travels with its id even when it also
        // has a copy. To another page that id would mean nothing, so the copy goes without one.
        if (script && script->Link() == &link) {
            out.type = bridge::ValueType::Object;
            out.object = script->Id();
            out.callable = script->Callable();
            out.text = script->Copy();
        } else if (script && !script->Copy().empty()) {
            out.type = bridge::ValueType::Object;
            out.text = script->Copy();
        } else if (script && script->Callable()) {
            out.type = bridge::ValueType::Function;
            out.object = ForeignId(link, object);
        }
    }
    // The notice runs after the lock is released, so it may call back into the bridge.
    if (out.type == bridge::ValueType::Null && DroppedValueNotice())
        DroppedValueNotice()();
    return out;
}

// Types without a case, VT_EMPTY among them, become Undefined. A VARIANT by reference is followed
// one level; other by-reference types fall to the default. The value is only read, so the caller
// still has to clear it.
bridge::Value ToValue(const VARIANT& value, const std::shared_ptr<PageLink>& link)
{
    bridge::Value out;
    const VARIANT& plain = value.vt == (VT_BYREF | VT_VARIANT) ? *static_cast<VARIANT*>(value.byref) : value;
    switch (plain.vt) {
    case VT_NULL:
        out.type = bridge::ValueType::Null;
        break;
    case VT_BOOL:
        out.type = bridge::ValueType::Boolean;
        out.boolean = plain.boolVal != VARIANT_FALSE;
        break;
    case VT_I1:
        out.type = bridge::ValueType::Integer, out.integer = plain.cVal;
        break;
    case VT_UI1:
        out.type = bridge::ValueType::Integer, out.integer = plain.bVal;
        break;
    case VT_I2:
        out.type = bridge::ValueType::Integer, out.integer = plain.iVal;
        break;
    case VT_UI2:
        out.type = bridge::ValueType::Integer, out.integer = plain.uiVal;
        break;
    case VT_I4:
    case VT_INT:
        out.type = bridge::ValueType::Integer, out.integer = plain.lVal;
        break;
    case VT_UI4:
    case VT_UINT:
        // Integer is signed 32-bit: 2147483647 still fits, while 2147483648 goes as a double,
        // which holds each 32-bit value exactly.
        if (plain.ulVal <= static_cast<ULONG>(INT32_MAX))
            out.type = bridge::ValueType::Integer, out.integer = static_cast<int32_t>(plain.ulVal);
        else
            out.type = bridge::ValueType::Number, out.number = plain.ulVal;
        break;
    case VT_R4:
        out.type = bridge::ValueType::Number, out.number = plain.fltVal;
        break;
    case VT_R8:
        out.type = bridge::ValueType::Number, out.number = plain.dblVal;
        break;
    case VT_BSTR:
        out.type = bridge::ValueType::Text;
        out.units = plain.bstrVal ? WideToUtf16(std::wstring(plain.bstrVal, SysStringLen(plain.bstrVal))) : u"";
        break;
    case VT_DISPATCH:
        if (plain.pdispVal)
            out = ObjectValue(plain.pdispVal, *link);
        else
            out.type = bridge::ValueType::Null;
        break;
    default:
        break;
    }
    return out;
}

// Fills a VARIANT that the caller must clear. Undefined and Function values leave it VT_EMPTY. The
// Object case takes the bridge's mutex, so callers must not hold it.
void FromValue(const bridge::Value& value, const std::shared_ptr<PageLink>& link, VARIANT& out)
{
    VariantInit(&out);
    switch (value.type) {
    case bridge::ValueType::Null:
        out.vt = VT_NULL;
        break;
    case bridge::ValueType::Boolean:
        out.vt = VT_BOOL;
        out.boolVal = value.boolean ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case bridge::ValueType::Integer:
        out.vt = VT_I4;
        out.lVal = value.integer;
        break;
    case bridge::ValueType::Number:
        out.vt = VT_R8;
        out.dblVal = value.number;
        break;
    case bridge::ValueType::Text: {
        const std::wstring text = Utf16ToWide(value.units);
        out.vt = VT_BSTR;
        out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        break;
    }
    case bridge::ValueType::Object: {
        std::lock_guard<std::mutex> lock(State().mutex);
        ScriptObject* object = nullptr;
        if (!value.text.empty()) {
            // Each hand-over of plain data is a copy of its own, made now.
            object = new ScriptObject(link, value.object, false, value.text);
        } else {
            // An object without a copy is kept once per id, so while the document lasts the same
            // id gives the same pointer. The map keeps the reference made by new, and the VARIANT
            // gets one of its own.
            ScriptObject*& kept = link->objects[value.object];
            if (!kept)
                kept = new ScriptObject(link, value.object, value.callable, std::string());
            object = kept;
            object->AddRef();
        }
        out.vt = VT_DISPATCH;
        out.pdispVal = object;
        break;
    }
    default:
        break;
    }
}

// Calls the method (or the function of another page) with the page's values; false when it failed.
bool InvokeWithValues(IDispatch* target, DISPID dispId, const std::shared_ptr<PageLink>& link,
                      const bridge::Message& call, bridge::Message& reply)
{
    std::vector<VARIANT> arguments(call.values.size());
    // COM wants the arguments last first: of three values, the first goes to index 2. The elements
    // own their strings and object references until they are cleared below.
    for (size_t i = 0; i < call.values.size(); ++i)
        FromValue(call.values[i], link, arguments[call.values.size() - 1 - i]);
    DISPPARAMS params{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr =
        target->Invoke(dispId, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    if (SUCCEEDED(hr))
        reply.values.push_back(ToValue(result, link));
    VariantClear(&result);
    for (VARIANT& argument : arguments)
        VariantClear(&argument);
    return SUCCEEDED(hr);
}

// A call of another page's function that the page holds; it runs in that page, on its thread.
void ServeForeignCall(const std::shared_ptr<PageLink>& link, const bridge::Message& call, bridge::Message& reply)
{
    IDispatch* function = nullptr;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        auto it = link->foreign.find(call.object);
        // A reference of its own keeps the function alive if the page's objects are dropped during
        // the call.
        if (it != link->foreign.end() && !link->removed)
            (function = it->second)->AddRef();
    }
    if (!function) {
        reply.ok = false;
        reply.text = "the function of the other page is gone";
        return;
    }
    if (!InvokeWithValues(function, DISPID_VALUE, link, call, reply)) {
        reply.ok = false;
        reply.text = "the function of the other page failed";
    }
    function->Release();
}

// A method call of the page, on its window thread.
void ServeCall(const std::shared_ptr<PageLink>& link, const std::shared_ptr<Connection>& connection,
               const bridge::Message& call)
{
    // Each path below writes one Result with the call's own number, on the connection the call
    // came from, so the waiting side gets an answer even when the method fails.
    bridge::Message reply;
    reply.kind = bridge::Kind::Result;
    reply.call = call.call;
    if (call.object != 0) {
        ServeForeignCall(link, call, reply);
        connection->Write(reply);
        return;
    }
    IDispatch* external = link->removed ? nullptr : link->external();
    std::wstring name = Utf8ToWide(call.text);
    DISPID dispId = DISPID_UNKNOWN;
    LPOLESTR names[] = {&name[0]};
    if (!external) {
        reply.ok = false;
        reply.text = "window.external is not available";
    } else if (FAILED(external->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &dispId))) {
        reply.ok = false;
        reply.text = "window.external has no method " + call.text;
    } else if (!InvokeWithValues(external, dispId, link, call, reply)) {
        reply.ok = false;
        reply.text = "window.external." + call.text + " failed";
    }
    connection->Write(reply);
}

void FailCall(const std::shared_ptr<Connection>& connection, uint64_t call, const char* why)
{
    bridge::Message reply;
    reply.kind = bridge::Kind::Result;
    reply.call = call;
    reply.ok = false;
    reply.text = why;
    connection->Write(reply);
}

// Answers the page's calls that its thread has not taken yet.
void FailWaitingCalls(PageLink& link)
{
    std::deque<std::pair<std::shared_ptr<Connection>, bridge::Message>> waiting;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        // Taken out under the lock, so a call is either failed here or served by BridgeServe,
        // never both.
        waiting.swap(link.waitingCalls);
    }
    for (const auto& call : waiting)
        FailCall(call.first, call.second.call, "the page's window is gone");
}

// Wakes the calls sent over a lost connection without marking them answered. The lock stays held
// through Complete, so a woken caller cannot erase and destroy its waiter meanwhile.
void FailWaiters(const std::shared_ptr<Connection>& connection)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    for (auto& entry : State().waiters)
        if (entry.second->connection == connection)
            entry.second->wait.Complete();
}

// Handles one message from a web process on the I/O thread.
void Receive(const std::shared_ptr<Connection>& connection, bridge::Message message)
{
    std::shared_ptr<PageLink> link = FindPage(message.page);
    switch (message.kind) {
    case bridge::Kind::Page:
        if (link) {
            std::lock_guard<std::mutex> lock(State().mutex);
            link->connection = connection;
        }
        break;
    case bridge::Kind::DocumentGone:
        if (link)
            DropObjects(*link);
        break;
    case bridge::Kind::Call:
        if (!link) {
            FailCall(connection, message.call, "the page's window is gone");
            break;
        }
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            link->waitingCalls.emplace_back(connection, std::move(message));
        }
        // Only a notification: the I/O thread must not wait for the window thread, which may
        // itself be waiting for a FunctionResult that only this thread reads. If it cannot be
        // sent, nothing would prompt the window to take the queue, so its calls fail at once.
        if (!SendNotifyMessageW(link->host, WM_LAYER_BRIDGE, kServeWaitingCalls, static_cast<LPARAM>(link->page)))
            FailWaitingCalls(*link);
        break;
    case bridge::Kind::FunctionResult: {
        std::lock_guard<std::mutex> lock(State().mutex);
        auto it = State().waiters.find(message.call);
        // A result counts only from the connection the call went to; one with no waiter left is
        // dropped.
        if (it != State().waiters.end() && it->second->connection == connection) {
            it->second->reply = std::move(message);
            it->second->answered = true;
            it->second->wait.Complete();
        }
        break;
    }
    default:
        break;
    }
}

// A process is listed once per connection. If it has two, closing one removes a single entry, and
// the process is still ended with the program.
void SetConnected(pid_t process, bool connected)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    auto& processes = State().webProcesses;
    const auto known = std::find(processes.begin(), processes.end(), process);
    if (connected)
        processes.push_back(process);
    else if (known != processes.end())
        processes.erase(known);
}

// Only web processes of this user get a connection; others are closed at once.
void Accept(std::vector<std::shared_ptr<Connection>>& connections)
{
    const int socket = accept4(State().listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0)
        return;
    pid_t peer = 0;
    // The id is later passed to kill, where 0 or a negative number would mean a whole group of
    // processes.
    if (!bridge::PeerIsSameUser(socket, peer) || peer <= 0) {
        close(socket);
        return;
    }
    connections.push_back(std::make_shared<Connection>(socket, peer));
    SetConnected(peer, true);
}

void ServeConnections()
{
    std::vector<std::shared_ptr<Connection>> connections;
    for (;;) {
        std::vector<pollfd> polled{{State().listener, POLLIN, 0}};
        for (const auto& connection : connections)
            polled.push_back({connection->socket, POLLIN, 0});
        if (poll(polled.data(), polled.size(), -1) < 0)
            continue;
        if (polled[0].revents & POLLIN)
            Accept(connections);
        // Runs backwards so that an erase shifts only entries already handled: with three
        // connections, dropping connections[1] at i = 2 moves the one seen at i = 3. A connection
        // just accepted sits at the end without a polled entry and waits for the next round.
        for (size_t i = polled.size() - 1; i >= 1; --i) {
            if (!polled[i].revents)
                continue;
            auto connection = connections[i - 1];
            bridge::Message message;
            // Input is tried first even if the peer has hung up, so messages it sent before
            // closing are still handled, one a round.
            if ((polled[i].revents & POLLIN) && bridge::ReadMessage(connection->socket, message)) {
                Receive(connection, std::move(message));
                continue;
            }
            FailWaiters(connection);
            SetConnected(connection->peer, false);
            connections.erase(connections.begin() + static_cast<long>(i - 1));
        }
    }
}

// A web process busy in a page's script would run on after the program; its extension ends it
// when the connection goes, and the program's end ends those still connected at once.
void EndWebProcesses()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    for (pid_t process : State().webProcesses)
        kill(process, SIGKILL);
}

// Runs once, through BridgeSocketPath. A failure returns before the name is set, so the caller
// then gets an empty path. The listener is stored before the thread starts, as ServeConnections
// reads it without the lock.
void StartListening()
{
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        return;
    char name[64];
    // This fits with room to spare: 10 characters of prefix, up to 10 digits of process id, a
    // dash, 16 hex digits and the NUL make 38 of the 64 bytes.
    std::snprintf(name, sizeof name, "@veskmini-%d-%016llx", static_cast<int>(getpid()),
                  static_cast<unsigned long long>(random));
    sockaddr_un address;
    socklen_t length = 0;
    if (!bridge::AbstractAddress(name, address, length))
        return;
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 16) != 0) {
        close(listener);
        return;
    }
    State().listener = listener;
    State().name = name;
    std::atexit(EndWebProcesses);
    std::at_quick_exit(EndWebProcesses);  // the program ends through quick_exit (platform/process.h)
    std::thread(ServeConnections).detach();
}

}  // namespace

void BridgeOnDroppedValue(std::function<void()> notice) { DroppedValueNotice() = std::move(notice); }

std::string BridgeSocketPath()
{
    static std::once_flag started;
    // Threads that call at the same time wait for the one start and then read the finished name. A
    // failed start is not tried again.
    std::call_once(started, StartListening);
    return State().name;
}

void BridgeAddPage(uint64_t page, HWND hostWindow, std::function<IDispatch*()> external)
{
    auto link = std::make_shared<PageLink>();
    link->page = page;
    link->host = hostWindow;
    link->external = std::move(external);
    std::lock_guard<std::mutex> lock(State().mutex);
    State().pages[page] = std::move(link);
}

void BridgeRemovePage(uint64_t page)
{
    std::shared_ptr<PageLink> link;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        auto it = State().pages.find(page);
        if (it == State().pages.end())
            return;
        link = it->second;
        // Marked and unlisted under one lock: FindPage no longer finds the page, and code that
        // still holds the link sees the flag. The local pointer keeps the link alive for the
        // clean-up that follows.
        link->removed = true;
        State().pages.erase(it);
    }
    FailWaitingCalls(*link);
    DropObjects(*link);
}

LRESULT BridgeServe(WPARAM what, LPARAM lParam)
{
    if (what != kServeWaitingCalls)
        return (*reinterpret_cast<const std::function<LRESULT()>*>(lParam))();
    // The page is looked up by number rather than passed as a pointer, because it may have been
    // removed since the notification was sent; nothing is served then.
    const std::shared_ptr<PageLink> link = FindPage(static_cast<uint64_t>(lParam));
    while (link) {
        std::pair<std::shared_ptr<Connection>, bridge::Message> call;
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            if (link->waitingCalls.empty())
                break;
            // Taken out of the queue before it is served, since a method that calls back into
            // script waits with its message queue running and can enter BridgeServe again. The
            // inner run then goes on with the next call, and a later notification may find the
            // queue empty.
            call = std::move(link->waitingCalls.front());
            link->waitingCalls.pop_front();
        }
        ServeCall(link, call.first, call.second);
    }
    return 0;
}
