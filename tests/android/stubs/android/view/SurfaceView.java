package android.view;

import android.content.Context;

// Compile-time stand-in for the framework class.
public class SurfaceView extends View {
    public SurfaceView(Context context) {
        super(context);
    }

    public SurfaceHolder getHolder() {
        return null;
    }
}
