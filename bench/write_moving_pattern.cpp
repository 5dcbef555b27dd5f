// Writes the numbered moving-pattern pictures 0 to count - 1 as raw I420 to a file, for ffmpeg.
// Usage: write_moving_pattern WIDTH HEIGHT COUNT FILE
#include <cstdio>
#include <cstdlib>

#include "support/picture/i420_image.h"
#include "support/picture/moving_pattern.h"

// Renders each picture into one reused buffer and appends its bytes, so the file is equal-sized
// pictures back to back without a header. Exits with 2 for bad arguments and 1 for a file error.
int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s WIDTH HEIGHT COUNT FILE\n", argv[0]);
        return 2;
    }
    const int width = atoi(argv[1]);
    const int height = atoi(argv[2]);
    const int count = atoi(argv[3]);
    // atoi gives 0 for text without a leading number, so "abc" is refused here too.
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0 || count <= 0) {
        fprintf(stderr, "width and height must be positive and even, count positive\n");
        return 2;
    }
    FILE *file = fopen(argv[4], "wb");
    if (file == nullptr) {
        perror(argv[4]);
        return 1;
    }
    I420Image picture(width, height, 0);
    for (int index = 0; index < count; ++index) {
        FillMovingPattern(picture.FrameEx(), index);
        if (fwrite(picture.Bytes().data(), 1, picture.Bytes().size(), file) != picture.Bytes().size()) {
            perror(argv[4]);
            fclose(file);
            return 1;
        }
    }
    // Buffered bytes may reach the disk only now, so a failed close counts as a failed write.
    return fclose(file) == 0 ? 0 : 1;
}
