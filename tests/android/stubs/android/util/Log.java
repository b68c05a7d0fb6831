package android.util;

// Compile-time stand-in for the framework class.
public final class Log {
    private Log() {}

    public static int d(String tag, String msg) {
        return 0;
    }

    public static int i(String tag, String msg) {
        return 0;
    }

    public static int w(String tag, String msg) {
        return 0;
    }
}
