package android.view;

// Compile-time stand-in for the framework interface (constants as the framework defines them).
public interface WindowManager {
    class LayoutParams {
        public static final int FLAG_KEEP_SCREEN_ON = 0x00000080;
        public static final int FLAG_FULLSCREEN = 0x00000400;
    }
}
