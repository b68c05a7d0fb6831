package android.content;

// Compile-time stand-in for the framework class: only what the app's Java uses.
public abstract class Context {
    public abstract android.content.res.AssetManager getAssets();

    public abstract java.io.File getFilesDir();
}
