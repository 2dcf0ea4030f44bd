/*
 * Tells which names generated code must avoid, by two means: tables of exact names and regular
 * expressions for whole families of names. Names() joins two of the tables into the list that
 * CppNameTable puts into its set of taken names before it files the first feature, while
 * IsReservedPattern judges single candidates. IsReservedClassName uses both means and adds the
 * types found at global scope. Callers pass numbered as true once they have appended "_2", "_3"
 * and so on, which relaxes the family tests so that their search can end. The shared state is
 * function-local statics, built at first use and then only read, so no order of calls is needed.
 */
#include "CppReservedNames.h"

#include "CppIdentifiers.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace CppReservedNames {

namespace {

// Names that the default templates and the method bodies declare.
const char* const kOwnNames[] = {"Ptr", "pCamera", "value", "feature", "result", "pFeature", "nValue"};

// Names of the class API and the standard library that they use (and NULL, which must stay a macro).
const char* const kUsedNames[] = {"KPX", "LrxAPI", "Camera", "CameraPtr", "shared_ptr", "FeaturePtr",
                                  "UcharVector", "LrxErrorType", "LrxErrorSuccess", "LrxInt64_t",
                                  "GetFeatureByName", "GetValue", "SetValue", "RunCommand", "get", "reset",
                                  "std", "string"};

// Names that the generated class inherits from the camera class or that its
// method bodies use: a feature must not hide them.
const char* const kReservedNames[] = {
    "Open", "Close", "GetID", "GetName", "GetSerialNumber", "GetInterfaceID", "GetInterfaceType",
    "GetFeatures", "GetFeatureByName", "Impl", "ListFeatures", "FindFeature", "Camera", "FeatureContainer",
    "LrxErrorType", "LrxErrorSuccess", "LrxInt64_t", "NULL", "KPX", "std",
    // Macros the generated file sees through the headers it includes (the C library's and the
    // system's), and those g++ predefines in its default GNU mode.
    "BIG_ENDIAN", "BUFSIZ", "BYTE_ORDER", "CLOCKS_PER_SEC", "CSIGNAL", "FILENAME_MAX", "FOPEN_MAX",
    "LITTLE_ENDIAN", "L_ctermid", "L_cuserid", "L_tmpnam", "MB_CUR_MAX", "MB_LEN_MAX", "NFDBITS", "PDP_ENDIAN",
    "PTRDIFF_MAX", "PTRDIFF_MIN", "PTRDIFF_WIDTH", "P_tmpdir", "RAND_MAX", "RENAME_EXCHANGE", "RENAME_NOREPLACE",
    "RENAME_WHITEOUT", "SEEK_CUR", "SEEK_DATA", "SEEK_END", "SEEK_HOLE", "SEEK_SET", "SIZE_MAX", "SIZE_WIDTH",
    "TIMER_ABSTIME", "TMP_MAX", "WCHAR_MAX", "WCHAR_MIN", "WCHAR_WIDTH", "WCONTINUED", "WEOF", "WEXITED",
    "WEXITSTATUS", "WIFCONTINUED", "WIFEXITED", "WIFSIGNALED", "WIFSTOPPED", "WINT_MAX", "WINT_MIN", "WINT_WIDTH",
    "WNOHANG", "WNOWAIT", "WSTOPPED", "WSTOPSIG", "WTERMSIG", "WUNTRACED", "CHAR_BIT", "CHAR_MIN", "CHAR_MAX",
    "SCHAR_MIN", "SCHAR_MAX", "UCHAR_MAX", "SHRT_MIN", "SHRT_MAX", "USHRT_MAX", "LONG_MIN", "LONG_MAX",
    "ULONG_MAX", "LLONG_MIN", "LLONG_MAX", "ULLONG_MAX", "HUGE_VAL", "INFINITY", "NAN", "alloca", "assert",
    "assert_perror", "be16toh", "be32toh", "be64toh", "errno", "htobe16", "htobe32", "htobe64", "htole16",
    "htole32", "htole64", "le16toh", "le32toh", "le64toh", "linux", "offsetof", "pthread_cleanup_pop",
    "pthread_cleanup_pop_restore_np", "pthread_cleanup_push", "pthread_cleanup_push_defer_np", "sched_priority",
    "setjmp", "stderr", "stdin", "stdout", "unix", "va_arg", "va_copy", "va_end", "va_start", "strdupa", "strndupa",
    // Macros of headers an application commonly includes before the generated one: Qt's keywords
    // and logging macros (the SDK's own tools are Qt programs), <sys/sysmacros.h>, <sys/user.h>,
    // <cmath>, and the TRUE, FALSE and DEBUG that applications and libraries define themselves.
    "signals", "slots", "emit", "foreach", "forever", "SIGNAL", "SLOT", "METHOD", "qApp", "qGuiApp", "qDebug",
    "qInfo", "qWarning", "qCritical", "qFatal", "qCDebug", "qCInfo", "qCWarning", "qCCritical", "qMove",
    "qPrintable", "qUtf8Printable", "qUtf16Printable", "QStringLiteral", "QByteArrayLiteral", "QStringViewLiteral",
    "QDOC_PROPERTY", "QLOCATION", "QMETHOD_CODE", "QSIGNAL_CODE", "QSLOT_CODE", "QALGORITHMS_USE_BUILTIN_POPCOUNTLL",
    "major", "minor", "makedev", "NBPG", "UPAGES", "HOST_TEXT_START_ADDR", "HOST_STACK_END_ADDR", "MAXFLOAT",
    "MATH_ERRNO", "MATH_ERREXCEPT", "math_errhandling", "issubnormal", "NZERO", "PIPE_BUF", "MAX_CANON", "MAX_INPUT",
    "TRUE", "FALSE", "DEBUG", "NDEBUG",
    // Macros of the families below that end like a numbered name.
    "M_PI_2", "M_PI_4", "M_SQRT1_2", "Q_PROCESSOR_X86_64", "QT_COMPILER_SUPPORTS_SSE4_1", "QT_COMPILER_SUPPORTS_SSE4_2",
    // <sys/param.h>, <netinet/in.h> (its byte order macros when optimising), <signal.h>, <net/if.h>,
    // <sys/stat.h>, <fcntl.h> and what they include, beyond the families of IsReservedPattern.
    "ACCESSPERMS", "ALLPERMS", "CANBSIZ", "CLOSE_RANGE_CLOEXEC", "CLOSE_RANGE_UNSHARE", "DEFFILEMODE", "DEV_BSIZE",
    "FAPPEND", "FASYNC", "FFSYNC", "FIOGETOWN", "FIOSETOWN", "FNDELAY", "FNONBLOCK", "GROUP_FILTER_SIZE", "HZ",
    "IFHWADDRLEN", "IFNAMSIZ", "L_INCR", "L_SET", "L_XTND", "MAX", "MAXHOSTNAMELEN", "MAXPATHLEN", "MAXSYMLINKS",
    "MAX_HANDLE_SZ", "MIN", "MINSIGSTKSZ", "NBBY", "NCARGS", "NGREG", "NGROUPS", "NODEV", "NOFILE", "NOGROUP", "NSIG",
    "R_OK", "SOMAXCONN",
    "STDERR_FILENO", "STDIN_FILENO", "STDOUT_FILENO", "TEMP_FAILURE_RETRY", "W_OK", "X_OK", "clrbit", "howmany",
    "htonl", "htons", "isclr", "isset", "ntohl", "ntohs", "powerof2", "roundup", "setbit", "sigmask",
    // X11's <X11/X.h> and <X11/Xlib.h> (a Qt program on X11 includes them), beyond the families of
    // IsReservedPattern.
    "Above", "AllPlanes", "AllTemporary", "AllocAll", "AllocNone", "AllowExposures", "AlreadyGrabbed", "Always",
    "AnyButton", "AnyKey", "AnyModifier", "AnyPropertyType", "ArcChord", "ArcPieSlice", "AsyncBoth", "AsyncKeyboard",
    "AsyncPointer", "AutoRepeatModeDefault", "AutoRepeatModeOff", "AutoRepeatModeOn", "BadAccess", "BadAlloc",
    "BadAtom", "BadColor", "BadCursor", "BadDrawable", "BadFont", "BadGC", "BadIDChoice", "BadImplementation",
    "BadLength", "BadMatch", "BadName", "BadPixmap", "BadRequest", "BadValue", "BadWindow", "Below", "BitmapBitOrder",
    "BitmapPad", "BitmapUnit", "BlackPixel", "BlackPixelOfScreen", "Bool", "BottomIf", "Button1", "Button1Mask",
    "Button1MotionMask", "Button2", "Button2Mask", "Button2MotionMask", "Button3", "Button3Mask", "Button3MotionMask",
    "Button4", "Button4Mask", "Button4MotionMask", "Button5", "Button5Mask", "Button5MotionMask", "ButtonMotionMask",
    "ButtonPress", "ButtonPressMask", "ButtonRelease", "ButtonReleaseMask", "CapButt", "CapNotLast", "CapProjecting",
    "CapRound", "CellsOfScreen", "CenterGravity", "CirculateNotify", "CirculateRequest", "ClientMessage",
    "ClipByChildren", "ColormapChangeMask", "ColormapInstalled", "ColormapNotify", "ColormapUninstalled", "Complex",
    "ConfigureNotify", "ConfigureRequest", "ConnectionNumber", "ControlMapIndex", "ControlMask", "Convex",
    "CoordModeOrigin", "CoordModePrevious", "CopyFromParent", "CreateNotify", "CurrentTime", "CursorShape",
    "DefaultBlanking", "DefaultColormap", "DefaultColormapOfScreen", "DefaultDepth", "DefaultDepthOfScreen",
    "DefaultExposures", "DefaultGC", "DefaultGCOfScreen", "DefaultRootWindow", "DefaultScreen",
    "DefaultScreenOfDisplay", "DefaultVisual", "DefaultVisualOfScreen", "DestroyAll", "DestroyNotify", "DirectColor",
    "DisableAccess", "DisableScreenInterval", "DisableScreenSaver", "DisplayCells", "DisplayHeight",
    "DisplayHeightMM", "DisplayOfScreen", "DisplayPlanes", "DisplayString", "DisplayWidth", "DisplayWidthMM",
    "DoBlue", "DoGreen", "DoRed", "DoesBackingStore", "DoesSaveUnders", "DontAllowExposures", "DontPreferBlanking",
    "EastGravity", "EnableAccess", "EnterNotify", "EnterWindowMask", "EvenOddRule", "EventMaskOfScreen", "Expose",
    "ExposureMask", "FUNCPROTO", "False", "FamilyChaos", "FamilyDECnet", "FamilyInternet", "FamilyInternet6",
    "FamilyServerInterpreted", "FillOpaqueStippled", "FillSolid", "FillStippled", "FillTiled", "FirstExtensionError",
    "FocusChangeMask", "FocusIn", "FocusOut", "FontChange", "FontLeftToRight", "FontRightToLeft", "ForgetGravity",
    "GXand", "GXandInverted", "GXandReverse", "GXclear", "GXcopy", "GXcopyInverted", "GXequiv", "GXinvert", "GXnand",
    "GXnoop", "GXnor", "GXor", "GXorInverted", "GXorReverse", "GXset", "GXxor", "GenericEvent", "GrabFrozen",
    "GrabInvalidTime", "GrabModeAsync", "GrabModeSync", "GrabNotViewable", "GrabSuccess", "GraphicsExpose",
    "GravityNotify", "GrayScale", "HeightMMOfScreen", "HeightOfScreen", "HostDelete", "HostInsert", "ImageByteOrder",
    "IncludeInferiors", "InputFocus", "InputOnly", "InputOutput", "IsUnmapped", "IsUnviewable", "IsViewable",
    "JoinBevel", "JoinMiter", "JoinRound", "KeyPress", "KeyPressMask", "KeyRelease", "KeyReleaseMask", "KeymapNotify",
    "KeymapStateMask", "LASTEvent", "LSBFirst", "LastExtensionError", "LastKnownRequestProcessed", "LeaveNotify",
    "LeaveWindowMask", "LedModeOff", "LedModeOn", "LineDoubleDash", "LineOnOffDash", "LineSolid", "LockMapIndex",
    "LockMask", "LowerHighest", "MSBFirst", "MapNotify", "MapRequest", "MappingBusy", "MappingFailed",
    "MappingKeyboard", "MappingModifier", "MappingNotify", "MappingPointer", "MappingSuccess", "MaxCmapsOfScreen",
    "MinCmapsOfScreen", "Mod1MapIndex", "Mod1Mask", "Mod2MapIndex", "Mod2Mask", "Mod3MapIndex", "Mod3Mask",
    "Mod4MapIndex", "Mod4Mask", "Mod5MapIndex", "Mod5Mask", "MotionNotify", "NARROWPROTO", "NeedFunctionPrototypes",
    "NeedNestedPrototypes", "NeedVarargsPrototypes", "NeedWidePrototypes", "NextRequest", "NoEventMask", "NoExpose",
    "NoSymbol", "Nonconvex", "None", "NorthEastGravity", "NorthGravity", "NorthWestGravity", "NotUseful",
    "NotifyAncestor", "NotifyDetailNone", "NotifyGrab", "NotifyHint", "NotifyInferior", "NotifyNonlinear",
    "NotifyNonlinearVirtual", "NotifyNormal", "NotifyPointer", "NotifyPointerRoot", "NotifyUngrab", "NotifyVirtual",
    "NotifyWhileGrabbed", "Opposite", "OwnerGrabButtonMask", "ParentRelative", "PlaceOnBottom", "PlaceOnTop",
    "PlanesOfScreen", "PointerMotionHintMask", "PointerMotionMask", "PointerRoot", "PointerWindow", "PreferBlanking",
    "PropModeAppend", "PropModePrepend", "PropModeReplace", "PropertyChangeMask", "PropertyDelete",
    "PropertyNewValue", "PropertyNotify", "ProtocolRevision", "ProtocolVersion", "PseudoColor", "QLength",
    "QueuedAfterFlush", "QueuedAfterReading", "QueuedAlready", "RaiseLowest", "ReparentNotify", "ReplayKeyboard",
    "ReplayPointer", "ResizeRedirectMask", "ResizeRequest", "RetainPermanent", "RetainTemporary", "RevertToNone",
    "RevertToParent", "RevertToPointerRoot", "RootWindow", "RootWindowOfScreen", "ScreenCount", "ScreenOfDisplay",
    "ScreenSaverActive", "ScreenSaverReset", "SelectionClear", "SelectionNotify", "SelectionRequest", "ServerVendor",
    "SetModeDelete", "SetModeInsert", "ShiftMapIndex", "ShiftMask", "SouthEastGravity", "SouthGravity",
    "SouthWestGravity", "StaticColor", "StaticGravity", "StaticGray", "Status", "StippleShape", "StructureNotifyMask",
    "SubstructureNotifyMask", "SubstructureRedirectMask", "Success", "SyncBoth", "SyncKeyboard", "SyncPointer",
    "TileShape", "TopIf", "True", "TrueColor", "UnmapGravity", "UnmapNotify", "Unsorted", "VendorRelease",
    "VisibilityChangeMask", "VisibilityFullyObscured", "VisibilityNotify", "VisibilityPartiallyObscured",
    "VisibilityUnobscured", "WestGravity", "WhenMapped", "WhitePixel", "WhitePixelOfScreen", "WidthMMOfScreen",
    "WidthOfScreen", "WindingRule", "XAllocID", "XBufferOverflow", "XLookupBoth", "XLookupChars", "XLookupKeySym",
    "XLookupNone", "XYBitmap", "XYPixmap", "X_H", "X_HAVE_UTF8_STRING", "X_PROTOCOL", "X_PROTOCOL_REVISION",
    "XlibSpecificationRelease", "YSorted", "YXBanded", "YXSorted", "ZPixmap", "offsetof",
    // <termios.h>, <sys/ioctl.h> (a program talking to a serial port or terminal includes them) and
    // X11's <X11/Xutil.h>, beyond the families of IsReservedPattern.
    "AllHints", "AllValues", "BRKINT", "BS0", "BS1", "BSDLY", "BitmapFileInvalid", "BitmapNoMemory",
    "BitmapOpenFailed", "BitmapSuccess", "CBAUD", "CBAUDEX", "CBRK", "CCEQ", "CDISCARD", "CDSUSP", "CEOF", "CEOL",
    "CEOT", "CERASE", "CFLUSH", "CIBAUD", "CINTR", "CKILL", "CLNEXT", "CLOCAL", "CMIN", "CMSPAR", "CQUIT", "CR0",
    "CR1", "CR2", "CR3", "CRDLY", "CREAD", "CREPRINT", "CRPRNT", "CRTSCTS", "CS5", "CS6", "CS7", "CS8", "CSIZE",
    "CSTART", "CSTATUS", "CSTOP", "CSTOPB", "CSUSP", "CTIME", "CTRL", "DontCareState", "FF0", "FF1", "FFDLY",
    "FIOASYNC", "FIOCLEX", "FIONBIO", "FIONCLEX", "FIONREAD", "FIOQSIZE", "FLUSHO", "HUPCL", "HeightValue",
    "ICANON", "ICRNL", "IEXTEN", "IGNBRK", "IGNCR", "IGNPAR", "IMAXBEL", "INLCR", "INPCK", "ISIG", "ISTRIP",
    "IUCLC", "IUTF8", "IXANY", "IXOFF", "IXON", "IconMaskHint", "IconPixmapHint", "IconPositionHint",
    "IconWindowHint", "IconicState", "InactiveState", "InputHint", "IsCursorKey", "IsFunctionKey", "IsKeypadKey",
    "IsMiscFunctionKey", "IsModifierKey", "IsPFKey", "IsPrivateKeypadKey", "NCC", "NCCS", "NL0", "NL1", "NLDLY",
    "NOFLSH", "NoValue", "NormalState", "OCRNL", "OFDEL", "OFILL", "OLCUC", "ONLCR", "ONLRET", "ONOCR", "OPOST",
    "PARENB", "PARMRK", "PARODD", "PAllHints", "PAspect", "PBaseSize", "PENDIN", "PMaxSize", "PMinSize",
    "PPosition", "PResizeInc", "PSize", "PWinGravity", "RectangleIn", "RectangleOut", "RectanglePart",
    "ReleaseByFreeingColormap", "SIOGIFINDEX", "StateHint", "TAB0", "TAB1", "TAB2", "TAB3", "TABDLY", "TCFLSH",
    "TCGETA", "TCGETS", "TCGETS2", "TCGETX", "TCIFLUSH", "TCIOFF", "TCIOFLUSH", "TCION", "TCOFLUSH", "TCOOFF",
    "TCOON", "TCSADRAIN", "TCSAFLUSH", "TCSANOW", "TCSBRK", "TCSBRKP", "TCSETA", "TCSETAF", "TCSETAW", "TCSETS",
    "TCSETS2", "TCSETSF", "TCSETSF2", "TCSETSW", "TCSETSW2", "TCSETX", "TCSETXF", "TCSETXW", "TCXONC", "TOSTOP",
    "USPosition", "USSize", "VDISCARD", "VEOF", "VEOL", "VEOL2", "VERASE", "VINTR", "VKILL", "VLNEXT", "VMIN",
    "VQUIT", "VREPRINT", "VSTART", "VSTOP", "VSUSP", "VSWTC", "VT0", "VT1", "VTDLY", "VTIME", "VWERASE",
    "VisualAllMask", "VisualBitsPerRGBMask", "VisualBlueMaskMask", "VisualClassMask", "VisualColormapSizeMask",
    "VisualDepthMask", "VisualGreenMaskMask", "VisualIDMask", "VisualNoMask", "VisualRedMaskMask",
    "VisualScreenMask", "WidthValue", "WindowGroupHint", "WithdrawnState", "XAddPixel", "XCASE", "XCNOENT",
    "XCNOMEM", "XCSUCCESS", "XConverterNotFound", "XDestroyImage", "XGetPixel", "XLocaleNotSupported", "XNegative",
    "XNoMemory", "XPutPixel", "XStringToContext", "XSubImage", "XTABS", "XUniqueContext", "XUrgencyHint", "XValue",
    "YNegative", "YValue", "ZoomState",
};

// Types and namespaces that the headers above and the class API declare at global scope, beyond
// the families of IsReservedClassName: only the class itself stands there.
const char* const kGlobalTypeNames[] = {
    "Atom", "Colormap", "Cursor", "Depth", "Display", "Drawable", "FILE", "Font", "GC", "GContext", "KeyCode",
    "KeySym", "LorixCErrorCodes", "LrxAccessModeType", "LrxAccessModes", "LrxBool", "LrxCameraInfo",
    "LrxErrorCodes", "LrxFeatureDataType", "LrxFeatureDataTypes", "LrxFeatureEnumEntry", "LrxFeatureFlags",
    "LrxFeatureFlagsType", "LrxFeatureInfo", "LrxFeaturePersistSettings", "LrxFeatureVisibilities",
    "LrxFeatureVisibilityType", "LrxFrame", "LrxFrameCallback", "LrxFrameFlags", "LrxFrameFlagsType",
    "LrxFrameStatusType", "LrxFrameStatuses", "LrxHandle", "LrxInterfaceInfo", "LrxInterfaceKinds",
    "LrxInterfaceType", "LrxInvalidationCallback", "LrxVersionInfo", "Mask", "Pixmap", "QIODevice",
    "QIODevicePrivate", "QTSMFC", "QTSMFI", "Region", "Screen", "ScreenFormat", "Time", "Visual", "VisualID",
    "Window", "XAnyEvent", "XArc", "XButtonEvent", "XButtonPressedEvent", "XButtonReleasedEvent", "XChar2b",
    "XCharStruct", "XCirculateEvent", "XCirculateRequestEvent", "XClassHint", "XClientMessageEvent", "XColor",
    "XColormapEvent", "XComposeStatus", "XConfigureEvent", "XConfigureRequestEvent", "XConnectionWatchProc",
    "XContext", "XCreateWindowEvent", "XCrossingEvent", "XDestroyWindowEvent", "XEDataObject", "XEnterWindowEvent",
    "XErrorEvent", "XErrorHandler", "XEvent", "XExposeEvent", "XExtCodes", "XExtData", "XFocusChangeEvent",
    "XFocusInEvent", "XFocusOutEvent", "XFontProp", "XFontSet", "XFontSetExtents", "XFontStruct", "XGCValues",
    "XGenericEvent", "XGenericEventCookie", "XGraphicsExposeEvent", "XGravityEvent", "XHostAddress", "XIC",
    "XICCEncodingStyle", "XICCallback", "XICProc", "XID", "XIDProc", "XIM", "XIOErrorExitHandler",
    "XIOErrorHandler", "XIconSize", "XImage", "XKeyEvent", "XKeyPressedEvent", "XKeyReleasedEvent",
    "XKeyboardControl", "XKeyboardState", "XKeymapEvent", "XLeaveWindowEvent", "XMapEvent", "XMapRequestEvent",
    "XMappingEvent", "XModifierKeymap", "XMotionEvent", "XNoExposeEvent", "XOC", "XOM", "XOMCharSetList",
    "XOMFontInfo", "XOMOrientation", "XOrientation", "XPixmapFormatValues", "XPoint", "XPointer",
    "XPointerMovedEvent", "XPropertyEvent", "XRectangle", "XReparentEvent", "XResizeRequestEvent", "XSegment",
    "XSelectionClearEvent", "XSelectionEvent", "XSelectionRequestEvent", "XServerInterpretedAddress",
    "XSetWindowAttributes", "XSizeHints", "XStandardColormap", "XTextItem", "XTextItem16", "XTextProperty",
    "XTimeCoord", "XUnmapEvent", "XVaNestedList", "XVisibilityEvent", "XVisualInfo", "XWMHints",
    "XWindowAttributes", "XWindowChanges", "XmbTextItem", "XwcTextItem", "cmsghdr", "drand48_data", "f_owner_ex",
    "fd_mask", "fd_set", "file_handle", "flock", "flock64", "group_filter", "group_req", "group_source_req",
    "if_nameindex", "ifaddr", "ifconf", "ifmap", "ifreq", "in6_addr", "in6_pktinfo", "in_addr", "in_pktinfo",
    "iovec", "ip6_mtuinfo", "ip_mreq", "ip_mreq_source", "ip_mreqn", "ip_msfilter", "ip_opts", "ipv6_mreq",
    "itimerspec", "lconv", "linger", "mmsghdr", "msghdr", "obstack", "osockaddr", "qGreater", "qInternalCallback",
    "qLess", "qint16", "qint32", "qint64", "qint8", "qintptr", "qlonglong", "qptrdiff", "qreal", "qregisterint",
    "qregisteruint", "qsizetype", "quint16", "quint32", "quint64", "quint8", "quintptr", "qulonglong",
    "qunicodechar", "random_data", "sched_param", "sigaction", "sigcontext", "sigevent", "sigstack", "sigval",
    "sockaddr", "sockaddr_in", "sockaddr_in6", "sockaddr_storage", "stat", "stat64", "statx", "statx_timestamp",
    "termio", "termios", "timespec", "timeval", "timex", "tm", "u_char", "u_int", "u_long", "u_short", "uchar",
    "ucred", "uint", "ulong", "user", "user_fpregs_struct", "user_regs_struct", "ushort", "va_list", "winsize",
};

// Exact, case-sensitive search of one table, given as a half-open range: "Open" meets its entry,
// "open" does not. The entries are in no order that the search relies on, so new ones may go
// anywhere. The scan is linear, which suits the few lookups a class name needs; feature names go
// through the set in CppNameTable instead.
bool Listed(const QString& name, const char* const* begin, const char* const* end)
{
    // The name is converted once here so that the loop can compare bytes with the char tables
    // without building a QString for each entry. Comparing a QByteArray with a const char*
    // compares the text, not the addresses. The conversion can lose characters, hence the round
    // trip below: a name such as "Ω" comes back as "?", differs from the original and is refused
    // before the scan. This relies on the table entries being plain ASCII.
    const QByteArray latin1 = name.toLatin1();
    // Non-Latin-1 text would turn into "?" and could meet no listed name anyway.
    return QString::fromLatin1(latin1) == name &&
           std::any_of(begin, end, [&](const char* listed) { return latin1 == listed; });
}

} // namespace

// The names declared by the templates and the method bodies themselves. They serve twice in
// CppNameTable: through Names() they are taken before any feature is filed, and ClassNames()
// reports them among the names the generated files declare. A template or method body that
// declares a further name needs it in kOwnNames, or a feature could be given the same one.
const std::vector<QString>& OwnNames()
{
    // Built at the first call, and by the rules of C++ only once even when several threads arrive
    // together. The size comes from std::begin and std::end, so an entry added to the array needs
    // no other change here.
    static const std::vector<QString> names(std::begin(kOwnNames), std::end(kOwnNames));
    // Has to be a reference to the one static vector. CppNameTable::ClassNames() takes begin() and
    // end() from two separate calls; with a return by value these would be iterators into two
    // different temporaries, and the range between them would be undefined.
    return names;
}

// Kept apart from Names(), which does not draw on this list: an entry here does not by itself stop
// a feature from taking the name. Names that must also be barred to features stand in
// kReservedNames as well, as "LrxErrorType" and "KPX" do. When adding a name, decide for each of
// the two lists separately.
const std::vector<QString>& UsedNames()
{
    // Follows the same scheme as OwnNames(): filled at first use, in the order of the array, and
    // unchanged for the rest of the run, so callers may keep the reference or iterators into it.
    static const std::vector<QString> names(std::begin(kUsedNames), std::end(kUsedNames));
    return names;
}

// The exact names that no feature or constant may take: kOwnNames first, then kReservedNames. With
// the default prefixes, an integer feature "ID" would get the getter "GetID", which is listed, so
// CppNameTable moves on to "ID_2" with "GetID_2". The list does not cover the families: "EOF" is
// not in it and is caught only by IsReservedPattern, so a caller needs both tests. The global
// types are left out too, because a feature's name is declared inside the class: a command
// "Window" keeps its name, while a class "Window" is refused.
const std::vector<QString>& Names()
{
    // The lambda is called on the spot, so the vector can be filled in steps and still be const
    // afterwards. It runs during the first call only; later calls skip straight to the return.
    static const std::vector<QString> names = [] {
        // Starts from a copy, since the vector behind OwnNames() must stay as it is for its other
        // callers. With these names included, a command called "result" becomes "result_2" and
        // does not hide or clash with the variable of that name in the method bodies.
        std::vector<QString> list = OwnNames();
        for (const char* name : kReservedNames)
            list.push_back(QString::fromLatin1(name));
        // Duplicates are not removed: "offsetof" stands twice in kReservedNames and so twice in
        // this list. That does no harm to CppNameTable, which inserts the entries into a std::set,
        // but the size of the list is not the number of distinct names.
        return list;
    }();
    return names;
}

// Names C and C++ reserve to the implementation (a leading underscore and a capital, a double
// underscore) and the families of macros the C library, the system headers (<climits>, <cmath>,
// <sys/mman.h>, <sys/user.h>, <sys/stat.h>, <fcntl.h>, <signal.h>, the socket and network headers,
// <termios.h>, <sys/ioctl.h>), X11 (its key symbols XK_ among them), Qt and generated classes define.
bool IsReservedPattern(const QString& name, bool numbered)
{
    // X11's key symbols that end like a numbered name, too many to list. Each range stops short of
    // some number, so that numbering a name past them ends.
    static const QRegularExpression numberedKeySymbols(
        QStringLiteral("^XK_(Arabic|Farsi|KP)_[0-9]$|^XK_braille_dot_([1-9]|10)$|^XK_braille_dots_[1-8]+$"));
    // A numbered name skips the families below, because most of them test only how a name begins
    // and appending a number changes nothing there: "EOF_2" still matches "^E[0-9A-Z]", and the
    // loops in CppNameTable would never end. So "EOF" is refused and "EOF_2" accepted. Key symbols
    // are still tested, within bounds: "XK_KP" is refused up to "XK_KP_9" and settles on
    // "XK_KP_10". Other macros that look numbered must stand in kReservedNames: "M_PI" matches a
    // family, "M_PI_2" is listed, and "M_PI_3" is the result.
    if (numbered)
        return numberedKeySymbols.match(name).hasMatch();
    // One alternation, cut into several literals only for line length. Some cuts fall inside a
    // group, so the pieces cannot be reordered, and a new family needs its own "|". Matching is
    // case-sensitive: "GAIN_MAX" is caught by the "_(MAX|MIN|WIDTH|BIT)$" family, "GainMax" is
    // not; "EV" is caught, "Exposure" is not. The guard prefix is appended as it stands, which
    // works because it holds only letters and underscores; characters with a meaning in regular
    // expressions would have to be escaped.
    static const QRegularExpression reserved(QStringLiteral(
        "^_[A-Z]|__|^E[0-9A-Z]|^LC_[A-Z]|^SIG_?[A-Z]|^U?INT[0-9A-Z_]*_C$|^[A-Z][0-9A-Z_]*_(MAX|MIN|WIDTH|BIT)$|"
        "^(PRI|SCN)[a-zX]|^(ATOMIC|TIME|CLOCK|CPU|CLONE|FD|PTHREAD|SCHED|ADJ|MOD|STA)_[A-Z]|"
        "^(MAP|PROT|MADV|POSIX_MADV|MCL|MS|MREMAP|MFD|MLOCK|PKEY|PAGE|NL|FP|M)_[0-9A-Z]|^(HUGE_VAL|SNAN)[0-9A-Z_]*$|"
        "^Q_[A-Z]|^QT[0-9A-Z]*_[A-Z]|^Q[0-9A-Z_]*_H$|"
        "^(AF|AT|BUS|CLD|CMSG|DN|F|FALLOC|FPE|IF|IFF|ILL|IN|IN6|IN6ADDR|INADDR|INET6?|IP|IPPROTO|IPV6|LOCK|MCAST|MSG|"
        "O|PF|POLL|POSIX|REG|RWF|RWH|S|SA|SCM|SEGV|SHUT|SI|SIGEV|SO|SOCK|SOL|SPLICE|SS|STATX|SYNC|TRAP|UTIME|XATTR)_"
        "[0-9A-Z]|^(ifa|ifc|ifr|sa|si|sigev|st)_[a-z]|^s6_addr|^(XIM|XN|CW|GC|GX|KB)[A-Z]|"
        "^XK_|^(TIOC|SIOC)[A-Z]|^B[0-9]+$|^(N|TTYDEF|IOC|IOCSIZE)_[0-9A-Z]|"
        // The include guards of generated classes: another class's header may come first.
        "^") + QLatin1String(CppIdentifiers::kIncludeGuardPrefix));
    // The search is not anchored as a whole: each alternative brings its own "^" or "$" where it
    // needs one, and "__" is found anywhere in the name. An empty name matches nothing and counts
    // as not reserved, so callers must rule it out themselves, as Free() and Claim() in
    // CppNameTable do.
    return reserved.match(name).hasMatch();
}

// Stricter than the rule for features, because the class shares the global scope with whatever was
// included before it. The numbered flag has the same meaning as in IsReservedPattern, and a caller
// that tries "_2", "_3" and so on must set it, or a name such as "QCamera" would be refused with
// every number.
bool IsReservedClassName(const QString& name, bool numbered)
{
    // Qt's classes and namespaces, and the types POSIX keeps for itself.
    static const QRegularExpression globalFamilies(QStringLiteral("^Q[A-Z][a-z]|^Qt([A-Z]|$)|_t$"));
    // The tables are searched for numbered names too, since an exact entry can bar only one number
    // and the next one gets past it. The Qt and "_t" families are tested only without a number:
    // "QCamera" matches "^Q[A-Z][a-z]", and so would "QCamera_2", which has to be accepted for the
    // search to end. "Qtcam" is free, as neither Qt pattern allows a small letter right after "Qt"
    // or "Q". The four tests are independent, so their order affects only the speed.
    return Listed(name, std::begin(kOwnNames), std::end(kOwnNames)) ||
           Listed(name, std::begin(kReservedNames), std::end(kReservedNames)) ||
           Listed(name, std::begin(kGlobalTypeNames), std::end(kGlobalTypeNames)) ||
           IsReservedPattern(name, numbered) || (!numbered && globalFamilies.match(name).hasMatch());
}

} // namespace CppReservedNames
