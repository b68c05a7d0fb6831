package com.zephyrdash;

import android.app.Activity;
import android.content.res.AssetManager;
import android.os.Bundle;
import android.view.Choreographer;
import android.view.MotionEvent;
import android.view.Surface;
import android.view.SurfaceHolder;
import android.view.SurfaceView;
import android.view.View;
import android.view.Window;
import android.view.WindowManager;

/**
 * The one Activity of the game: a full-screen surface that the native library draws into. It
 * hands the native side its asset manager, files folder and advert services, then the surface's
 * life, one call per display frame, every finger of every touch, the back key and the pause and
 * resume of the app. Everything runs on the main thread. The system bars stay hidden (a swipe
 * shows them for a moment) and the theme draws under a display cut-out, so the stretched design
 * area covers the whole screen.
 */
public final class ZephyrdashActivity extends Activity
        implements SurfaceHolder.Callback, Choreographer.FrameCallback, View.OnTouchListener {

    static {
        System.loadLibrary("zephyrdash");
    }

    // What a touch is, as the native side counts it.
    private static final int TOUCH_DOWN = 0;
    private static final int TOUCH_MOVE = 1;
    private static final int TOUCH_UP = 2;
    private static final int TOUCH_CANCEL = 3;

    // Immersive, sticky: the status and navigation bars hidden, shown again for a while by a
    // swipe from the edge; the layout stays the whole screen whether they show or not.
    private static final int HIDDEN_SYSTEM_BARS = View.SYSTEM_UI_FLAG_IMMERSIVE_STICKY
            | View.SYSTEM_UI_FLAG_HIDE_NAVIGATION | View.SYSTEM_UI_FLAG_FULLSCREEN
            | View.SYSTEM_UI_FLAG_LAYOUT_STABLE | View.SYSTEM_UI_FLAG_LAYOUT_HIDE_NAVIGATION
            | View.SYSTEM_UI_FLAG_LAYOUT_FULLSCREEN;

    private boolean resumed;
    private boolean hasSurface;
    private boolean frameQueued;

    @Override
    protected void onCreate(Bundle savedInstanceState) {
        super.onCreate(savedInstanceState);
        requestWindowFeature(Window.FEATURE_NO_TITLE);
        getWindow().addFlags(WindowManager.LayoutParams.FLAG_FULLSCREEN
                | WindowManager.LayoutParams.FLAG_KEEP_SCREEN_ON);
        SurfaceView view = new SurfaceView(this);
        view.getHolder().addCallback(this);
        view.setOnTouchListener(this);
        setContentView(view);
        hideSystemBars();
        nativeInit(getAssets(), getFilesDir().getAbsolutePath(), new LoggingAdServices());
    }

    @Override
    protected void onResume() {
        super.onResume();
        resumed = true;
        hideSystemBars();
        nativeResume();
        queueFrame();
    }

    @Override
    protected void onPause() {
        resumed = false;
        if (frameQueued) {
            Choreographer.getInstance().removeFrameCallback(this);
            frameQueued = false;
        }
        nativePause();
        super.onPause();
    }

    @Override
    public void onWindowFocusChanged(boolean hasFocus) {
        super.onWindowFocusChanged(hasFocus);
        // A dialog, the notification shade or a swipe showed the bars: hide them again.
        if (hasFocus) {
            hideSystemBars();
        }
    }

    /**
     * The back key: in a run it pauses, on the pause overlay it resumes; anywhere else the
     * system's own back applies (on the main menu it leaves the app).
     */
    @Override
    public void onBackPressed() {
        if (!nativeBackPressed()) {
            super.onBackPressed();
        }
    }

    private void hideSystemBars() {
        getWindow().getDecorView().setSystemUiVisibility(HIDDEN_SYSTEM_BARS);
    }

    @Override
    public void surfaceCreated(SurfaceHolder holder) {
        hasSurface = true;
        nativeSurfaceCreated(holder.getSurface());
        queueFrame();
    }

    @Override
    public void surfaceChanged(SurfaceHolder holder, int format, int width, int height) {
        nativeSurfaceChanged(width, height);
    }

    @Override
    public void surfaceDestroyed(SurfaceHolder holder) {
        hasSurface = false;
        nativeSurfaceDestroyed();
    }

    @Override
    public void doFrame(long frameTimeNanos) {
        frameQueued = false;
        if (!resumed || !hasSurface) {
            return;
        }
        nativeFrame(frameTimeNanos);
        queueFrame();
    }

    private void queueFrame() {
        if (frameQueued || !resumed || !hasSurface) {
            return;
        }
        frameQueued = true;
        Choreographer.getInstance().postFrameCallback(this);
    }

    @Override
    public boolean onTouch(View view, MotionEvent event) {
        switch (event.getActionMasked()) {
            case MotionEvent.ACTION_DOWN:
            case MotionEvent.ACTION_POINTER_DOWN:
                sendPointer(TOUCH_DOWN, event, event.getActionIndex());
                break;
            case MotionEvent.ACTION_UP:
            case MotionEvent.ACTION_POINTER_UP:
                sendPointer(TOUCH_UP, event, event.getActionIndex());
                break;
            case MotionEvent.ACTION_MOVE:
                for (int i = 0; i < event.getPointerCount(); i++) {
                    sendPointer(TOUCH_MOVE, event, i);
                }
                break;
            case MotionEvent.ACTION_CANCEL:
                for (int i = 0; i < event.getPointerCount(); i++) {
                    sendPointer(TOUCH_CANCEL, event, i);
                }
                break;
            default:
                return false;
        }
        return true;
    }

    private static void sendPointer(int action, MotionEvent event, int index) {
        nativeTouch(action, event.getPointerId(index), event.getX(index), event.getY(index));
    }

    static native void nativeInit(AssetManager assets, String filesDir, AdServices adServices);

    static native void nativeSurfaceCreated(Surface surface);

    static native void nativeSurfaceChanged(int width, int height);

    static native void nativeSurfaceDestroyed();

    static native void nativeFrame(long frameTimeNanos);

    static native void nativeTouch(int action, int pointerId, float x, float y);

    static native void nativePause();

    static native void nativeResume();

    /** The back key was pressed: true when the game took it. */
    static native boolean nativeBackPressed();

    /** A rewarded video paid out; real advert services call this from any thread. */
    public static native void nativeAdReward(String placement, String currency, int amount,
            boolean success);
}
