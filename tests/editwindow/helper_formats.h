#pragma once
// The parameter window's format items by number, as the option builder's tests name them.

namespace formatitems {

enum {
    VCD,
    DVD,
    F3GP,
    AVI,
    FLV,
    IPOD,
    MKV,
    MOV,
    MP4,
    OGG,
    PSP,
    RM10,
    RM20,
    SWF,
    WMV,
    WEBM,
    M1V,
    M2V,
    AAC,
    AC3,
    MP2,
    MP3,
    WAV,
    WMA
};

} // namespace formatitems
