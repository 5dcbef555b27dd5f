// The send buffer of a publishing socket.
#pragma once

// Raises the socket's send buffer to 65,535 bytes when it is smaller; warns under the call's name when it
// stays smaller.
void Mep_RtmpRaiseSendBuffer(int iSocket, const char *pcCall);
