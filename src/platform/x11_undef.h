// Included right after the X11 headers: Xlib defines plain words as macros,
// which break the enums and names of wx, cpp-httplib and our own headers that
// follow in the same unity batch. No include guard: a file may include X11
// headers again and this after them.
#undef Above
#undef Always
#undef Below
#undef Bool
#undef Expose
#undef False
#undef None
#undef Status
#undef Success
#undef True
