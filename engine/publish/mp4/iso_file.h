/* The ISO base media file layer under the MP4 writer: a file with 64-bit data offsets and times, movie time
 * scale 90,000, the file-type box mp42/isom and an initial object descriptor; an H.264 track and an AAC
 * track; samples written to one media data box as they come; the movie box with every track's sample tables
 * written when the file is finished. Not thread-safe: the caller serialises its calls. */
#ifndef ISO_FILE_H
#define ISO_FILE_H

#include <cstddef>
#include <cstdint>

struct MepIsoFile;

/* Creates or truncates the file and writes its file-type box and the head of its media data box; NULL when
 * the file cannot be created or written. */
MepIsoFile *Mep_IsoCreate(const char *path);

/* An H.264 track (NAL units behind 4-byte lengths) of the given time scale and size; returns its track id,
 * or 0. Its samples need a sample description first. */
uint32_t Mep_IsoAddH264Track(MepIsoFile *file, uint32_t timeScale, uint16_t width, uint16_t height);

/* A further sample description from an SPS and its PPS (each from its NAL header byte on) for pictures of
 * the given size: the samples written from now on use it. While no sample uses the current description, the new sets take its place.
 * False for a track that is not H.264, an SPS shorter than 4 bytes (its profile bytes) or a set that is
 * empty or longer than 65,535 bytes. */
bool Mep_IsoAddAvcDescription(MepIsoFile *file, uint32_t trackId, const uint8_t *sps, size_t spsLen,
                              const uint8_t *pps, size_t ppsLen, uint16_t width, uint16_t height);

/* An MPEG-4 audio track (object type 0x40) whose time scale is its sample rate; returns its track id, or 0. */
uint32_t Mep_IsoAddAacTrack(MepIsoFile *file, uint32_t timeScale);

/* The audio track's decoder specific information (the AudioSpecificConfig). A track without it is left
 * out of the movie. */
bool Mep_IsoSetEsConfiguration(MepIsoFile *file, uint32_t trackId, const uint8_t *config, size_t len);

/* Profile-level indications of the initial object descriptor. */
void Mep_IsoSetVideoProfileLevel(MepIsoFile *file, uint8_t level);
void Mep_IsoSetAudioProfileLevel(MepIsoFile *file, uint8_t level);

/* Appends one sample to the media data: its duration and composition (rendering) offset in the track's
 * time scale. False when the sample could not be written or recorded; the file then holds nothing of it in
 * its tables. */
bool Mep_IsoWriteSample(MepIsoFile *file, uint32_t trackId, const uint8_t *sample, size_t len, uint32_t duration,
                        int32_t renderOffset, bool sync);

/* Sum of the durations written so far: the decoding time of the track's next sample. */
uint64_t Mep_IsoTrackDecodeTime(const MepIsoFile *file, uint32_t trackId);

/* Movie time (movie time scale) before the track's first presentation: an empty edit. */
void Mep_IsoSetStartDelay(MepIsoFile *file, uint32_t trackId, uint64_t movieTicks);

/* The earliest presentation time of the track's samples so far, in its time scale. */
uint64_t Mep_IsoTrackFirstPresentation(const MepIsoFile *file, uint32_t trackId);

/* The errno of the first failed write, 0 while none failed. After one, no further sample is written and the
 * file's end is cut back to the last whole sample. */
int Mep_IsoWriteError(const MepIsoFile *file);

/* Memory held by the sample tables, and the number of samples they describe. */
size_t Mep_IsoSampleTableBytes(const MepIsoFile *file);
uint64_t Mep_IsoSampleCount(const MepIsoFile *file);

/* Patches the media data size, writes the movie box (behind the last whole sample, also after a failed
 * write), closes the file and frees everything. False when the movie box could not be written: the file
 * then cannot be read. */
bool Mep_IsoClose(MepIsoFile *file);

#endif
