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
MepIsoFile *Mep_IsoCreate(const char *pcPath);

/* An H.264 track (NAL units behind 4-byte lengths) of the given time scale and size; returns its track id,
 * or 0. Its samples need a sample description first. */
uint32_t Mep_IsoAddH264Track(MepIsoFile *pstFile, uint32_t uiTimeScale, uint16_t usWidth, uint16_t usHeight);

/* A further sample description from an SPS and its PPS (each from its NAL header byte on) for pictures of
 * the given size: the samples written from now on use it. While no sample uses the current description, the new sets take its place.
 * False for a track that is not H.264, an SPS shorter than 4 bytes (its profile bytes) or a set that is
 * empty or longer than 65,535 bytes. */
bool Mep_IsoAddAvcDescription(MepIsoFile *pstFile, uint32_t uiTrackId, const uint8_t *pucSps, size_t uiSpsLen,
                              const uint8_t *pucPps, size_t uiPpsLen, uint16_t usWidth, uint16_t usHeight);

/* An MPEG-4 audio track (object type 0x40) whose time scale is its sample rate; returns its track id, or 0. */
uint32_t Mep_IsoAddAacTrack(MepIsoFile *pstFile, uint32_t uiTimeScale);

/* The audio track's decoder specific information (the AudioSpecificConfig). A track without it is left
 * out of the movie. */
bool Mep_IsoSetEsConfiguration(MepIsoFile *pstFile, uint32_t uiTrackId, const uint8_t *pucConfig, size_t uiLen);

/* Profile-level indications of the initial object descriptor. */
void Mep_IsoSetVideoProfileLevel(MepIsoFile *pstFile, uint8_t ucLevel);
void Mep_IsoSetAudioProfileLevel(MepIsoFile *pstFile, uint8_t ucLevel);

/* Appends one sample to the media data: its duration and composition (rendering) offset in the track's
 * time scale. False when the sample could not be written or recorded; the file then holds nothing of it in
 * its tables. */
bool Mep_IsoWriteSample(MepIsoFile *pstFile, uint32_t uiTrackId, const uint8_t *pucData, size_t uiLen,
                        uint32_t uiDuration, int32_t iRenderOffset, bool bSync);

/* Sum of the durations written so far: the decoding time of the track's next sample. */
uint64_t Mep_IsoTrackDecodeTime(const MepIsoFile *pstFile, uint32_t uiTrackId);

/* Movie time (movie time scale) before the track's first presentation: an empty edit. */
void Mep_IsoSetStartDelay(MepIsoFile *pstFile, uint32_t uiTrackId, uint64_t ullMovieTicks);

/* The earliest presentation time of the track's samples so far, in its time scale. */
uint64_t Mep_IsoTrackFirstPresentation(const MepIsoFile *pstFile, uint32_t uiTrackId);

/* The errno of the first failed write, 0 while none failed. After one, no further sample is written and the
 * file's end is cut back to the last whole sample. */
int Mep_IsoWriteError(const MepIsoFile *pstFile);

/* Memory held by the sample tables, and the number of samples they describe. */
size_t Mep_IsoSampleTableBytes(const MepIsoFile *pstFile);
uint64_t Mep_IsoSampleCount(const MepIsoFile *pstFile);

/* Patches the media data size, writes the movie box (behind the last whole sample, also after a failed
 * write), closes the file and frees everything. False when the movie box could not be written: the file
 * then cannot be read. */
bool Mep_IsoClose(MepIsoFile *pstFile);

#endif
