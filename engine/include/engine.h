/* Everything a host needs of the engine. */
#ifndef ENGINE_H
#define ENGINE_H

#include "mem_audio.h"
#include "mem_bitrate.h"
#include "mem_picture.h"
#include "mem_png.h"
#include "mem_records.h"
#include "mem_sys.h"
#include "mem_video.h"
#include "mem_video_detect.h"
#include "mem_video_qos.h"
#include "mep_flv.h"
#include "mep_http.h"
#include "mep_mp4.h"
#include "mep_rtmp.h"

#endif
