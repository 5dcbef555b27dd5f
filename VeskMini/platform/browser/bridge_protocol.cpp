#include "platform/browser/bridge_protocol.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace bridge {

namespace {

constexpr uint32_t kLargestMessage = 64u << 20;

void Put(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutText(std::string& out, const std::string& text)
{
    Put(out, text.size(), 4);
    out += text;
}

void PutUnits(std::string& out, const std::u16string& units)
{
    Put(out, units.size(), 4);
    for (char16_t unit : units)
        Put(out, unit, 2);
}

class Reader {
public:
    explicit Reader(const std::string& data) : m_data(data) {}

    bool Get(uint64_t& value, int bytes)
    {
        if (m_data.size() - m_at < static_cast<size_t>(bytes))
            return false;
        value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= static_cast<uint64_t>(static_cast<uint8_t>(m_data[m_at++])) << (8 * i);
        return true;
    }

    bool GetText(std::string& text)
    {
        uint64_t size = 0;
        if (!Get(size, 4) || m_data.size() - m_at < size)
            return false;
        text.assign(m_data, m_at, size);
        m_at += size;
        return true;
    }

    bool GetUnits(std::u16string& units)
    {
        uint64_t count = 0;
        if (!Get(count, 4) || (m_data.size() - m_at) / 2 < count)
            return false;
        units.resize(count);
        for (char16_t& unit : units) {
            uint64_t value = 0;
            Get(value, 2);
            unit = static_cast<char16_t>(value);
        }
        return true;
    }

    bool AtEnd() const { return m_at == m_data.size(); }

private:
    const std::string& m_data;
    size_t m_at = 0;
};

void PutValue(std::string& out, const Value& value)
{
    Put(out, static_cast<uint8_t>(value.type), 1);
    switch (value.type) {
    case ValueType::Boolean:
        Put(out, value.boolean ? 1 : 0, 1);
        break;
    case ValueType::Integer:
        Put(out, static_cast<uint32_t>(value.integer), 4);
        break;
    case ValueType::Number: {
        uint64_t bits = 0;
        std::memcpy(&bits, &value.number, sizeof bits);
        Put(out, bits, 8);
        break;
    }
    case ValueType::Text:
        PutUnits(out, value.units);
        break;
    case ValueType::Object:
        Put(out, value.object, 8);
        Put(out, value.callable ? 1 : 0, 1);
        PutText(out, value.text);
        break;
    case ValueType::Function:
        Put(out, value.object, 8);
        break;
    default:
        break;
    }
}

bool GetValue(Reader& in, Value& value)
{
    uint64_t type = 0, field = 0;
    if (!in.Get(type, 1) || type > static_cast<uint8_t>(ValueType::Function))
        return false;
    value = Value{};
    value.type = static_cast<ValueType>(type);
    switch (value.type) {
    case ValueType::Boolean:
        if (!in.Get(field, 1))
            return false;
        value.boolean = field != 0;
        return true;
    case ValueType::Integer:
        if (!in.Get(field, 4))
            return false;
        value.integer = static_cast<int32_t>(static_cast<uint32_t>(field));
        return true;
    case ValueType::Number:
        if (!in.Get(field, 8))
            return false;
        std::memcpy(&value.number, &field, sizeof field);
        return true;
    case ValueType::Text:
        return in.GetUnits(value.units);
    case ValueType::Object:
        if (!in.Get(value.object, 8) || !in.Get(field, 1))
            return false;
        value.callable = field != 0;
        return in.GetText(value.text);
    case ValueType::Function:
        return in.Get(value.object, 8);
    default:
        return true;
    }
}

bool WriteAll(int socket, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = send(socket, data, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool ReadAll(int socket, char* data, size_t size)
{
    while (size > 0) {
        const ssize_t got = recv(socket, data, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

std::string Encode(const Message& message)
{
    std::string body;
    Put(body, static_cast<uint8_t>(message.kind), 1);
    Put(body, message.call, 8);
    Put(body, message.page, 8);
    Put(body, message.object, 8);
    Put(body, message.ok ? 1 : 0, 1);
    PutText(body, message.text);
    Put(body, message.values.size(), 4);
    for (const Value& value : message.values)
        PutValue(body, value);
    return body;
}

bool Decode(const std::string& body, Message& message)
{
    Reader in(body);
    uint64_t kind = 0, ok = 0, count = 0;
    if (!in.Get(kind, 1) || kind < static_cast<uint8_t>(Kind::Page) || kind > static_cast<uint8_t>(Kind::FunctionCall))
        return false;
    message = Message{};
    message.kind = static_cast<Kind>(kind);
    if (!in.Get(message.call, 8) || !in.Get(message.page, 8) || !in.Get(message.object, 8) || !in.Get(ok, 1) ||
        !in.GetText(message.text) || !in.Get(count, 4) || count > body.size())
        return false;
    message.ok = ok != 0;
    message.values.resize(count);
    for (Value& value : message.values)
        if (!GetValue(in, value))
            return false;
    return in.AtEnd();
}

bool AbstractAddress(const std::string& name, sockaddr_un& address, socklen_t& length)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (name.size() < 2 || name[0] != '@' || name.size() > sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + 1, name.data() + 1, name.size() - 1);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    return true;
}

bool PeerIsSameUser(int socket, pid_t& peer)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return false;
    peer = credentials.pid;
    return credentials.uid == geteuid();
}

bool WriteMessage(int socket, const Message& message)
{
    std::string framed;
    const std::string body = Encode(message);
    Put(framed, body.size(), 4);
    framed += body;
    return WriteAll(socket, framed.data(), framed.size());
}

bool ReadMessage(int socket, Message& message)
{
    char header[4];
    if (!ReadAll(socket, header, sizeof header))
        return false;
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
        size |= static_cast<uint32_t>(static_cast<uint8_t>(header[i])) << (8 * i);
    if (size > kLargestMessage)
        return false;
    std::string body(size, '\0');
    return ReadAll(socket, &body[0], size) && Decode(body, message);
}

}  // namespace bridge
