package android.view;

import android.content.Context;

// Compile-time stand-in for the framework class.
public class View {
    public interface OnTouchListener {
        boolean onTouch(View v, MotionEvent event);
    }

    public View(Context context) {}

    public void setOnTouchListener(OnTouchListener listener) {}
}
