package android.view;

// Compile-time stand-in for the framework class (constants as the framework defines them).
public abstract class Window {
    public static final int FEATURE_NO_TITLE = 1;

    public void addFlags(int flags) {}

    public abstract View getDecorView();
}
