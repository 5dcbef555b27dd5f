/*
 * Tests whether a URL accepts a publisher by opening a link, connecting it and its stream, and
 * freeing it again; the result is 0 on success and 1 if one of these steps fails.
 */
#include "mep_rtmp.h"
#include "publish/rtmp/rtmp_link.h"
#include "zal.h"

namespace {
const int kCheckTimeoutSec = 10;
}

int Mep_Rtmp_CheckConn(const char *pucUrl) {
    MepRtmpLink stLink;
    if (Mep_RtmpLinkOpen(pucUrl, kCheckTimeoutSec, &stLink, __FUNCTION__) != 0) return 1;
    int iResult = 0;
    if (!Mep_RtmpLinkConnect(&stLink, __FUNCTION__)) {
        Zal_LogPrintf(__FUNCTION__, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "connect failed");
        iResult = 1;
    } else if (!Mep_RtmpLinkConnectStream(&stLink, __FUNCTION__)) {
        Zal_LogPrintf(__FUNCTION__, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "connect stream failed");
        iResult = 1;
    }
    Mep_RtmpLinkFree(&stLink);
    return iResult;
}
