/*
 * Drives the resampler with calls picked by the fuzz input and aborts when a result breaks what is
 * expected. The first byte sets the rates of the open, then every chunk becomes one call whose
 * rates and divisor come from its time step. Each call is checked for its return code, its output
 * length and the bytes carried over to the next call.
 */
#include "resample_fuzz_calls.h"

#include <cstdlib>
#include <memory>

#include "flv_fuzz_input.h"
#include "media/audio/audio_resample.h"

namespace {

// Usual rates, rates whose chunks the library or the carry cannot take, and nonsense.
const int kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, 1599, 960099, 3000000, 0, -1, -44100};
const int kRateCount = sizeof kRates / sizeof kRates[0];

// The table has 14 entries, so the nibbles 14 and 15 wrap round to 8000 and 11025.
int RateAt(unsigned index) { return kRates[index % kRateCount]; }

// Bytes of 10 ms of 16-bit samples in one channel: 44100 gives 882, and 11025 gives 220 because
// the division drops the rest.
int64_t ChunkBytes(int rate) { return rate > 0 ? int64_t{rate / 100} * 2 : 0; }

} // namespace

void FuzzResamplerCalls(const uint8_t *input, size_t size) {
    const unsigned pick = size > 0 ? input[0] : 0;
    const int inRate = RateAt(pick & 0x0F), outRate = RateAt(pick >> 4);
    // The last argument is 2 only when bits 0 and 7 of the byte are both set, as in 0x81;
    // otherwise it is 1.
    void *ctx = Mwin_AudioResampleOpen(inRate, outRate, 1 + (pick & 1) * (pick >> 7));
    const MemResampleCtx *state = static_cast<const MemResampleCtx *>(ctx);
    ForEachFuzzChunk(input, size, [&](const FuzzChunk &chunk) {
        // One call in four at rates other than the open's.
        const bool others = chunk.time_step % 4 == 0;
        const int callIn = others ? RateAt(chunk.time_step >> 2) : inRate;
        const int callOut = others ? RateAt(chunk.time_step >> 3) : outRate;
        const int divisor = int(chunk.time_step % 16) - 4;
        const int carryBefore = state != nullptr ? state->carryLen : 0;
        // Room for exactly what the open's rates can produce from this call, so that a write past it is seen.
        const int64_t inChunk = ChunkBytes(inRate);
        int64_t room = int64_t(chunk.size);
        // Carried bytes count as input, and only whole chunks give output: 400 bytes plus 100
        // carried at 8000 to 16000 are 3 chunks of 160, which adds 3 * 320 = 960 to the room.
        if (inChunk > 0) room += (int64_t(chunk.size) + carryBefore) / inChunk * ChunkBytes(outRate);
        std::unique_ptr<uint8_t[]> in(new uint8_t[chunk.size + 1]);
        std::copy(chunk.data, chunk.data + chunk.size, in.get());
        std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(room) + 1]);
        // A value that no valid call gives, so that a refused call can be seen to leave outLen
        // alone.
        int outLen = -12345;
        const int result = Mwin_AudioResampleProc(ctx, divisor, callIn, callOut, in.get(), int(chunk.size), out.get(),
                                                  &outLen);
        if (result < 0 || result > 2) abort();
        // Tested before the context and the divisor: equal rates must succeed with the full length
        // even if the open failed or the divisor is negative.
        if (callIn == callOut) {
            if (result != 0 || outLen != int(chunk.size)) abort();
            return;
        }
        if (ctx == nullptr) {
            if (result != 2) abort();
            return;
        }
        const bool refused = divisor <= 0 || callIn != inRate || callOut != outRate;
        if (refused && (result != 1 || outLen != -12345 || state->carryLen != carryBefore)) abort();
        // After any call, refused or not, less than one whole input chunk may be left over.
        if (state->carryLen < 0 || state->carryLen >= kResampleCarryBytes ||
            (inChunk > 0 && state->carryLen >= inChunk))
            abort();
        // outLen is multiplied back by the divisor to compare it with the undivided room, in 64
        // bits so that the product cannot overflow.
        if (result == 0 && (outLen < 0 || outLen * int64_t(divisor) > room)) abort();
    });
    Mwin_AudioResampleClose(&ctx);
}
