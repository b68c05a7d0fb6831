package android.view;

// Compile-time stand-in for the framework class.
public final class Choreographer {
    public interface FrameCallback {
        void doFrame(long frameTimeNanos);
    }

    private Choreographer() {}

    public static Choreographer getInstance() {
        return null;
    }

    public void postFrameCallback(FrameCallback callback) {}

    public void removeFrameCallback(FrameCallback callback) {}
}
