package android.view;

// Compile-time stand-in for the framework class.
public class Surface {}
