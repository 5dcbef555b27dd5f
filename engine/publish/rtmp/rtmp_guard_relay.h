// Stands between the RTMP library and the server while a connection is made: the library talks to one end
// of a socket pair, a thread of the guard relays between the other end and the server's TCP socket, and
// lets only a well-formed chunk stream reach the library (MepRtmpChunkCheck), ending the connection at the
// first fault or when the connection's deadline passes. What the library sends goes to the server as it is.
// Once publishing has started the library reads nothing more: the guard then hands the library the server
// socket itself, so that publishing runs without a relay. The TCP connection to the server is made here as
// well, by the engine itself, so that the guard can stand in front of it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>

struct MepRtmpGuard;

// Why a guard ended the connection.
enum MepRtmpGuardEnd { MEP_RTMP_GUARD_RUNNING, MEP_RTMP_GUARD_MALFORMED, MEP_RTMP_GUARD_DEADLINE, MEP_RTMP_GUARD_CLOSED };

// Takes over the connected server socket and starts relaying; *libSocket gets the library's end of the
// pair. deadlineMs is a steady-clock time in ms (Mep_RtmpGuardNowMs). NULL on failure (the server socket
// is closed then).
MepRtmpGuard *Mep_RtmpGuardStart(int serverSocket, uint64_t deadlineMs, int *libSocket);

// Ends the relay and puts the server socket in place of the library's end (same descriptor number), after
// passing on everything that the library wrote. false when the guard had ended the connection or the
// server did not take those bytes by the deadline; the guard is freed either way.
bool Mep_RtmpGuardHandOver(MepRtmpGuard *guard, int libSocket);

// Ends the relay (passing on what the library wrote, as far as the server takes it at once), closes the
// guard's sockets and frees it; NULL is allowed.
void Mep_RtmpGuardFree(MepRtmpGuard *guard);

// Ends the relay as Mep_RtmpGuardFree does and tells why the connection ended; the fault text is copied
// into fault (empty unless malformed).
MepRtmpGuardEnd Mep_RtmpGuardStop(MepRtmpGuard *guard, char *fault, size_t faultLen);

uint64_t Mep_RtmpGuardNowMs();

// A connected socket to host:port (blocking), or -1 when no address of the host answered before the
// deadline (a steady-clock time in ms); the reason goes to *reason.
int Mep_RtmpConnectServer(const std::string &host, int port, uint64_t deadlineMs, std::string *reason);
