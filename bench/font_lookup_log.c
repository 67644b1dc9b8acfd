// Preloaded into the program (LD_PRELOAD, which its web process inherits) by
// bench/boot_fonts.sh: appends a line for each fontconfig match any process of
// the tree makes to the file FONT_LOOKUP_LOG names: process id and name, the
// wall-clock time in milliseconds (as the page's performance.timeOrigin reads
// it), the call, the families, weight, slant and size asked for and the
// family found.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

// Puts four wrappers in front of fontconfig's match and sort calls. Each one finds the real
// function on first use, calls it with the arguments unchanged, passes the asked pattern and the
// best result to log_line, and returns the real result to the caller. The log is written after the
// lookup, so it can name the family found. Without the environment variable the wrappers only
// forward.
static void log_line(const char* call, FcPattern* asked, FcPattern* got) {
    const char* path = getenv("FONT_LOOKUP_LOG");
    if (!path) return;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char comm[64] = "?";
    int c = open("/proc/self/comm", O_RDONLY);
    // The kernel ends the name with a newline, so the last byte read becomes the terminator:
    // "bash\n" reads as 5 bytes and comm[4] is set to 0.
    if (c >= 0) { ssize_t n = read(c, comm, sizeof comm - 1); if (n > 0) comm[n - 1] = 0; close(c); }
    // A property the pattern lacks leaves its variable untouched, so -1 in the log means it was
    // not asked for.
    FcChar8* fam = NULL; double size = -1; int weight = -1, slant = -1; double px = -1;
    char families[512] = "";
    for (int i = 0; i < 6 && FcPatternGetString(asked, FC_FAMILY, i, &fam) == FcResultMatch; i++) {
        strncat(families, (const char*)fam, sizeof families - strlen(families) - 2);
        strncat(families, "|", sizeof families - strlen(families) - 1);
    }
    FcPatternGetDouble(asked, FC_SIZE, 0, &size);
    FcPatternGetDouble(asked, FC_PIXEL_SIZE, 0, &px);
    FcPatternGetInteger(asked, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(asked, FC_SLANT, 0, &slant);
    // Stays "-" when nothing was found or the result has no family.
    FcChar8* gotfam = (FcChar8*)"-";
    if (got) FcPatternGetString(got, FC_FAMILY, 0, &gotfam);
    char line[1024];
    int n = snprintf(line, sizeof line, "%d %s %.3f %s asked=[%s] weight=%d slant=%d size=%.1f px=%.1f got=%s\n", getpid(),
                     comm, now.tv_sec * 1000.0 + now.tv_nsec / 1e6, call, families, weight, slant, size, px,
                     (const char*)gotfam);
    // Opened anew for each line with O_APPEND, so processes sharing the log add at its end instead
    // of overwriting each other.
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd >= 0) { if (write(fd, line, n) < 0) {} close(fd); }
}

FcPattern* FcFontMatch(FcConfig* config, FcPattern* p, FcResult* result) {
    static FcPattern* (*real)(FcConfig*, FcPattern*, FcResult*);
    // RTLD_NEXT searches the libraries after this one; an ordinary lookup could find this wrapper
    // and recurse.
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, "FcFontMatch");
    FcPattern* got = real(config, p, result);
    log_line("match", p, got);
    return got;
}

FcFontSet* FcFontSort(FcConfig* config, FcPattern* p, FcBool trim, FcCharSet** csp, FcResult* result) {
    static FcFontSet* (*real)(FcConfig*, FcPattern*, FcBool, FcCharSet**, FcResult*);
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, "FcFontSort");
    FcFontSet* got = real(config, p, trim, csp, result);
    // A sorted set has its closest font first; a null or empty set has no first entry to read and
    // is logged as no result.
    log_line("sort", p, got && got->nfont ? got->fonts[0] : NULL);
    return got;
}

FcPattern* FcFontSetMatch(FcConfig* config, FcFontSet** sets, int nsets, FcPattern* p, FcResult* result) {
    static FcPattern* (*real)(FcConfig*, FcFontSet**, int, FcPattern*, FcResult*);
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, "FcFontSetMatch");
    FcPattern* got = real(config, sets, nsets, p, result);
    log_line("setmatch", p, got);
    return got;
}

FcFontSet* FcFontSetSort(FcConfig* config, FcFontSet** sets, int nsets, FcPattern* p, FcBool trim, FcCharSet** csp,
                         FcResult* result) {
    static FcFontSet* (*real)(FcConfig*, FcFontSet**, int, FcPattern*, FcBool, FcCharSet**, FcResult*);
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, "FcFontSetSort");
    FcFontSet* got = real(config, sets, nsets, p, trim, csp, result);
    log_line("setsort", p, got && got->nfont ? got->fonts[0] : NULL);
    return got;
}
