// The messages between the program and its web process extension over a UNIX stream socket. Every
// message is a 32-bit length, then a kind byte and the fields; integers are little-endian.
//
//   extension -> program: Page(page)            a trusted document of the page has its window.external
//                         DocumentGone(page)    the page's main document went away
//                         Call(call, page, name, values)      a method call of window.external
//                         Call(call, page, object, values)    a call of another page's function
//                         FunctionResult(call, ok, value | error text)
//   program -> extension: Result(call, ok, value | error text)
//                         FunctionCall(call, page, object, values)  calls a script function of the page
//
// A side that waits for its own reply serves the other side's calls meanwhile.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bridge {

// The scheme of the program's own pages, the only documents that get window.external.
constexpr char kPageScheme[] = "vesk-page";

enum class Kind : uint8_t { Page = 1, DocumentGone, Call, FunctionResult, Result, FunctionCall };

// Script objects stay in their page: an Object is the id under which the page's extension keeps it
// (0: none), with a copy in JSON text when it is plain data (else ""). A Function is another page's
// function that the program keeps for this page under the id, called through Call.
enum class ValueType : uint8_t { Undefined, Null, Boolean, Integer, Number, Text, Object, Function };

struct Value {
    ValueType type = ValueType::Undefined;
    bool boolean = false;
    int32_t integer = 0;
    double number = 0;
    std::u16string units;  // a Text's UTF-16 code units, as the script holds them
    std::string text;      // the JSON copy of an Object
    uint64_t object = 0;
    bool callable = false;
};

struct Message {
    Kind kind = Kind::Page;
    uint64_t call = 0;
    uint64_t page = 0;
    uint64_t object = 0;  // a FunctionCall's function; a Call's function of another page, else 0
    bool ok = true;
    std::string text;  // the method name, or the error of a failed call
    std::vector<Value> values;
};

std::string Encode(const Message& message);
// Decodes one message body (without its length); false for a malformed one.
bool Decode(const std::string& body, Message& message);

// The program listens on a UNIX socket of the abstract namespace, which leaves nothing in the file
// system however the program ends; its name is written with "@" for the leading NUL. False for a
// name that is not of that form or too long.
bool AbstractAddress(const std::string& name, sockaddr_un& address, socklen_t& length);
// Whether the process at the other end of a connected socket runs as this process's user, and its id.
bool PeerIsSameUser(int socket, pid_t& peer);

// Blocking whole-message I/O on a stream socket; false when the peer is gone or sent garbage.
bool WriteMessage(int socket, const Message& message);
bool ReadMessage(int socket, Message& message);

}  // namespace bridge
