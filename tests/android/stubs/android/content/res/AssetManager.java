package android.content.res;

// Compile-time stand-in for the framework class.
public final class AssetManager {
    private AssetManager() {}
}
