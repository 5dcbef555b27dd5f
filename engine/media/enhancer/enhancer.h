// Speech enhancer: removes steady background noise from 16-bit PCM (taken as one mono sequence at
// 44,100 Hz) by scaling each short-time spectrum bin with a suppression gain against a noise estimate.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "media/enhancer/mmse_gain.h"
#include "media/enhancer/noise_tracker.h"
#include "media/enhancer/stft.h"

// One hop of 512 samples at 44,100 Hz, in seconds; every time constant of the enhancer assumes this rate.
constexpr float enhancerFrameShift = 0.0116099771f;

class enhancer {
public:
    enhancer();

    // Enhanced samples of every frame completed so far; empty while no frame is complete or while the
    // initial noise estimate gathers.
    std::vector<float> enhance(const float *samples, int32_t count);
    // Runs the noise tracker and the gain on each of the F rows, then synthesizes and clamps.
    std::vector<float> processFrames(spectrum &spec, int32_t frames);

private:
    int32_t frameSize;
    int32_t hopSize;
    float frameShift;
    int32_t binCount;
    bool ready;
    std::vector<float> noisePsd;
    std::list<spectrum> heldSpectra;
    noiseTracker tracker;
    mmseGain gain;
    stft transform;
};

// The C entry for the audio context: a malloc'd buffer of *outCount samples (the caller frees it), or NULL
// with *outCount unchanged when there is nothing to return. Never throws.
extern "C" int16_t *enhancer_enhanceSpeech(enhancer *pEnhancer, const int16_t *samples, int32_t count,
                                           int32_t *outCount);
