// The handler the C runtime calls on a failed maths function. The
// runtime's own one writes a line to standard error, which a GUI program has
// not got (and brings the formatted-output machinery and its texts into the
// module); this one asks for the default handling at once, as the runtime's
// does after its line. The module computes nothing that can fail so.
#include <math.h>

extern "C" int __cdecl _matherr(struct _exception*) { return 0; }
