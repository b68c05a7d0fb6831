package android.os;

// Compile-time stand-in for the framework class.
public final class Bundle {}
