package android.app;

import android.content.Context;
import android.content.res.AssetManager;
import android.os.Bundle;
import android.view.View;
import android.view.Window;

// Compile-time stand-in for the framework class: only what the app's Java uses.
public class Activity extends Context {
    protected void onCreate(Bundle savedInstanceState) {}

    protected void onResume() {}

    protected void onPause() {}

    protected void onDestroy() {}

    public void onBackPressed() {}

    public void onWindowFocusChanged(boolean hasFocus) {}

    public final boolean requestWindowFeature(int featureId) {
        return true;
    }

    public Window getWindow() {
        return null;
    }

    public void setContentView(View view) {}

    @Override
    public AssetManager getAssets() {
        return null;
    }

    @Override
    public java.io.File getFilesDir() {
        return null;
    }
}
