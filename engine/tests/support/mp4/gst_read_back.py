#!/usr/bin/python3
"""Plays an MP4 file through GStreamer as a player does (qtdemux, decodebin) and prints what it saw, one
key=value a line:
    pictures        pictures that came out of the video decoder
    sizes           their sizes, each change in order (320x240,160x120)
    video_buffers   samples the demuxer handed out, and shared_dts: how many of them decode at or before the
                    one before
    audio_buffers   the same for audio, and audio_durations: each distinct duration (ns) with its count
    errors          error and warning messages, joined by " | "
"""
import collections
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst  # noqa: E402


def ns(value):
    return None if value == Gst.CLOCK_TIME_NONE else value


def main():
    Gst.init(None)
    path = sys.argv[1]
    pipeline = Gst.Pipeline.new()
    source = Gst.ElementFactory.make("filesrc")
    source.set_property("location", path)
    demux = Gst.ElementFactory.make("qtdemux")
    pipeline.add(source)
    pipeline.add(demux)
    source.link(demux)
    result = {"streams": {}, "pictures": [], "errors": []}

    def on_demuxed(pad, info, name):
        buf = info.get_buffer()
        result["streams"][name]["buffers"].append([ns(buf.pts), ns(buf.dts), ns(buf.duration)])
        return Gst.PadProbeReturn.OK

    def on_picture(sink):
        sample = sink.emit("pull-sample")
        s = sample.get_caps().get_structure(0)
        result["pictures"].append([ns(sample.get_buffer().pts), s.get_value("width"), s.get_value("height")])
        return Gst.FlowReturn.OK

    def on_pad(_, pad):
        name = pad.get_name()
        result["streams"][name] = {"caps": pad.get_current_caps().to_string(), "buffers": []}
        pad.add_probe(Gst.PadProbeType.BUFFER, on_demuxed, name)
        queue = Gst.ElementFactory.make("queue")
        decode = Gst.ElementFactory.make("decodebin")
        pipeline.add(queue)
        pipeline.add(decode)
        video = name.startswith("video")

        def on_decoded(_, decoded_pad):
            if video:
                sink = Gst.ElementFactory.make("appsink")
                sink.set_property("emit-signals", True)
                sink.set_property("sync", False)
                sink.connect("new-sample", on_picture)
            else:
                sink = Gst.ElementFactory.make("fakesink")
                sink.set_property("sync", False)
            pipeline.add(sink)
            sink.sync_state_with_parent()
            decoded_pad.link(sink.get_static_pad("sink"))

        decode.connect("pad-added", on_decoded)
        queue.sync_state_with_parent()
        decode.sync_state_with_parent()
        pad.link(queue.get_static_pad("sink"))
        queue.link(decode)

    demux.connect("pad-added", on_pad)
    loop = GLib.MainLoop()
    bus = pipeline.get_bus()
    bus.add_signal_watch()

    def on_message(_, message):
        if message.type == Gst.MessageType.ERROR:
            error, _ = message.parse_error()
            result["errors"].append(error.message)
            loop.quit()
        elif message.type == Gst.MessageType.WARNING:
            warning, _ = message.parse_warning()
            result["errors"].append("warning: " + warning.message)
        elif message.type == Gst.MessageType.EOS:
            loop.quit()

    bus.connect("message", on_message)
    pipeline.set_state(Gst.State.PLAYING)
    GLib.timeout_add_seconds(120, loop.quit)
    loop.run()
    pipeline.set_state(Gst.State.NULL)
    sizes = []
    for _, width, height in result["pictures"]:
        if not sizes or sizes[-1] != f"{width}x{height}":
            sizes.append(f"{width}x{height}")
    print(f"pictures={len(result['pictures'])}")
    print(f"sizes={','.join(sizes)}")
    for name, stream in sorted(result["streams"].items()):
        kind = name.split("_")[0]
        buffers = stream["buffers"]
        shared = sum(1 for a, b in zip(buffers, buffers[1:]) if b[1] is not None and a[1] is not None and b[1] <= a[1])
        print(f"{kind}_buffers={len(buffers)}")
        print(f"{kind}_shared_dts={shared}")
        counts = collections.Counter(b[2] for b in buffers)
        print(f"{kind}_durations=" + " ".join(f"{d}x{n}" for d, n in sorted(counts.items(), key=lambda i: -i[1])))
    print("errors=" + " | ".join(result["errors"]))


main()
