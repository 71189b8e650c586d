// Counts the program's presents for bench/whole_program.sh, loaded with LD_PRELOAD: every
// glXSwapBuffers and every glXCopySubBufferMESA (a present of part of the window) adds one to
// a 64-bit counter in the file named by PRESENT_COUNTER_FILE, which the script reads from
// outside. The counter lives in a shared mapping, so counting costs no system call.
#define _GNU_SOURCE
#include <GL/glx.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static uint64_t* counter;

static void count_present(void) {
    if (counter == NULL) {
        const char* path = getenv("PRESENT_COUNTER_FILE");
        if (path == NULL) return;
        int fd = open(path, O_RDWR | O_CREAT, 0644);
        if (fd < 0) return;
        if (ftruncate(fd, sizeof(uint64_t)) == 0) {
            void* map = mmap(NULL, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (map != MAP_FAILED) counter = map;
        }
        close(fd);
        if (counter == NULL) return;
    }
    __atomic_fetch_add(counter, 1, __ATOMIC_RELAXED);
}

void glXSwapBuffers(Display* display, GLXDrawable drawable) {
    static void (*real)(Display*, GLXDrawable);
    if (real == NULL) real = (void (*)(Display*, GLXDrawable))dlsym(RTLD_NEXT, "glXSwapBuffers");
    count_present();
    real(display, drawable);
}

typedef void (*copy_sub_buffer_fn)(Display*, GLXDrawable, int, int, int, int);
static copy_sub_buffer_fn real_copy_sub_buffer;

static void counted_copy_sub_buffer(Display* display, GLXDrawable drawable, int x, int y,
                                    int width, int height) {
    count_present();
    real_copy_sub_buffer(display, drawable, x, y, width, height);
}

// Extension entry points are looked up, not linked: hand out the counting one instead.
typedef void (*gl_function)(void);
static gl_function look_up(const char* symbol, const GLubyte* name) {
    gl_function (*real)(const GLubyte*) = (gl_function(*)(const GLubyte*))dlsym(RTLD_NEXT, symbol);
    gl_function found                   = real ? real(name) : NULL;
    if (found != NULL && strcmp((const char*)name, "glXCopySubBufferMESA") == 0) {
        real_copy_sub_buffer = (copy_sub_buffer_fn)found;
        return (gl_function)counted_copy_sub_buffer;
    }
    return found;
}

gl_function glXGetProcAddress(const GLubyte* name) {
    return look_up("glXGetProcAddress", name);
}
gl_function glXGetProcAddressARB(const GLubyte* name) {
    return look_up("glXGetProcAddressARB", name);
}
