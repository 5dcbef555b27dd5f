/*
 * Turns the command line into a filled options struct, or into one message that says why it cannot
 * be used. The parser walks the arguments once, from left to right, and hands each value to a
 * small reader that checks syntax and range together. Options that are not given keep the defaults
 * of the struct, and a repeated option overrides its earlier value. After a failure the struct may
 * be partly filled.
 */
#include "options.h"

#include <cstdlib>
#include <cstring>

namespace {

// A new option with a value needs an entry here and a branch in ParseLivePushOptions; without the
// entry it is rejected as unknown.
const char *const kValueOptions[] = {"--url",           "--flv",           "--mp4",      "--duration", "--input",
                                     "--encode",        "--fps",           "--video-bitrate",
                                     "--audio-bitrate", "--channels",      "--encoder",  "--logo",
                                     "--logo-at",       "--audio-in-rate", "--qos"};

bool TakesValue(const std::string &name) {
    for (const char *option : kValueOptions)
        if (name == option) return true;
    return false;
}

// Accepts a decimal number only if it uses up the whole text: "25" passes, while "25fps" and ""
// fail. A number too large for long is clamped by strtol to a limit outside the ranges used here,
// so it fails too. The value is written only on success.
bool ReadInt(const char *text, int low, int high, int &value) {
    char *end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
}

// "WxH" with even sides, as the encoder needs.
bool ReadSize(const char *text, int &width, int &height) {
    const char *x = std::strchr(text, 'x');
    if (x == nullptr) return false;
    std::string w(text, x);
    // The sides are stored as they are read, before the test for evenness: "1280x721" returns
    // false with both already written. For "640x360" the text is split into "640" and "360", and
    // both pass.
    return ReadInt(w.c_str(), 2, 8192, width) && ReadInt(x + 1, 2, 8192, height) && width % 2 == 0 &&
           height % 2 == 0;
}

// "X,Y", the logo's top-left corner in the encoded picture.
bool ReadPosition(const char *text, unsigned &x, unsigned &y) {
    const char *comma = std::strchr(text, ',');
    if (comma == nullptr) return false;
    std::string first(text, comma);
    // Reading into temporaries leaves x and y untouched unless both numbers are good, and gives
    // ReadInt the int it needs for the unsigned results.
    int px = 0, py = 0;
    if (!ReadInt(first.c_str(), 0, 8192, px) || !ReadInt(comma + 1, 0, 8192, py)) return false;
    x = static_cast<unsigned>(px);
    y = static_cast<unsigned>(py);
    return true;
}

} // namespace

std::string LivePushUsage() {
    return "usage: live_push [options]\n"
           "Generates a moving test picture and a tone, encodes them with the engine, and publishes them\n"
           "to an RTMP server and/or records them into FLV and MP4 files.\n"
           "  --url URL            RTMP URL, e.g. rtmp://127.0.0.1:1935/live/demo\n"
           "  --flv PATH           FLV file to record\n"
           "  --mp4 PATH           MP4 file to record\n"
           "  --duration SECONDS   how long to run (default 10)\n"
           "  --input WxH          size of the generated NV12 picture (default 1280x720)\n"
           "  --encode WxH         encode size (default 640x360)\n"
           "  --fps N              frame rate (default 25)\n"
           "  --video-bitrate BPS  H.264 bitrate (default 800000; clamped by the engine)\n"
           "  --audio-bitrate BPS  AAC bitrate (default 64000)\n"
           "  --channels N         audio channels, 1 or 2 (default 2)\n"
           "  --audio-in-rate HZ   rate of the generated mono tone, resampled to 44100 (default 44100)\n"
           "  --encoder NAME       x264 or openh264 (default x264)\n"
           "  --enhance            pass the audio through the speech enhancer\n"
           "  --logo FILE.png      blend the PNG's picture into every encoded picture\n"
           "  --logo-at X,Y        its top-left corner in the encoded picture (default 16,16; even)\n"
           "  --qos MODE           adapt the stream to slow sends: rates, resize (also the size) or off\n"
           "                       (default rates; only while publishing)\n"
           "  --help               this text\n"
           "At least one of --url, --flv and --mp4 is needed.\n";
}

bool ParseLivePushOptions(int argc, char **argv, LivePushOptions &options, bool &help, std::string &error) {
    help = false;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--help") {
            // Help ends the parse at once with success, without the check for an output at the
            // end. Arguments before it have been handled already, so an earlier mistake is
            // reported instead.
            help = true;
            return true;
        }
        if (name == "--enhance") {
            options.enhance = true;
            continue;
        }
        if (!TakesValue(name)) {
            error = "unknown option " + name + " (see --help)";
            return false;
        }
        if (i + 1 >= argc) {
            error = "option " + name + " needs a value";
            return false;
        }
        // The next argument is taken as the value whatever it looks like: "--url --flv" sets the
        // URL to "--flv". The extra increment keeps the loop from reading it as an option.
        const char *value = argv[++i];
        int bitrate = 0;
        bool ok = true;
        if (name == "--url") options.url = value;
        else if (name == "--flv") options.flvPath = value;
        else if (name == "--mp4") options.mp4Path = value;
        else if (name == "--duration") ok = ReadInt(value, 1, 86400, options.seconds);
        else if (name == "--input") ok = ReadSize(value, options.inputWidth, options.inputHeight);
        else if (name == "--encode") ok = ReadSize(value, options.encodeWidth, options.encodeHeight);
        else if (name == "--fps") ok = ReadInt(value, 1, 120, options.framerate);
        else if (name == "--video-bitrate") {
            ok = ReadInt(value, 1, 100000000, bitrate);
            options.videoBitrate = static_cast<unsigned>(bitrate);
        } else if (name == "--audio-bitrate") ok = ReadInt(value, 8000, 512000, options.audioBitrate);
        else if (name == "--channels") ok = ReadInt(value, 1, 2, options.channels);
        else if (name == "--logo") options.logoPath = value;
        else if (name == "--logo-at") ok = ReadPosition(value, options.logoX, options.logoY);
        else if (name == "--audio-in-rate") ok = ReadInt(value, 8000, 192000, options.audioInRate);
        else if (name == "--qos") {
            options.qos = value;
            ok = options.qos == "rates" || options.qos == "resize" || options.qos == "off";
        } else {
            // Only --encoder gets here, since TakesValue has let through just the names in the
            // table and the others have their branches. A name added to the table alone would be
            // stored as the encoder.
            options.encoder = value;
            ok = options.encoder == "x264" || options.encoder == "openh264";
        }
        if (!ok) {
            error = "bad value for " + name + ": " + value;
            return false;
        }
    }
    // One output is enough, and this can be judged only once all arguments are read.
    if (options.url.empty() && options.flvPath.empty() && options.mp4Path.empty()) {
        error = "nothing to do: give --url, --flv and/or --mp4 (see --help)";
        return false;
    }
    return true;
}
