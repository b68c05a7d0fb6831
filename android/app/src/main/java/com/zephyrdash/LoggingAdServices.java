package com.zephyrdash;

import android.util.Log;

/**
 * Stands in for the real advert services until they are wired: every call is one line in the
 * system log under the tag "ads", and no advert is shown or paid.
 */
public final class LoggingAdServices implements AdServices {
    private static final String TAG = "ads";

    @Override
    public void initAdColony() {
        Log.i(TAG, "init AdColony");
    }

    @Override
    public void initAnalytics(String configuration) {
        Log.i(TAG, "init GoogleAnalytics");
    }

    @Override
    public void initAdMob() {
        Log.i(TAG, "init AdMob");
    }

    @Override
    public void cacheInterstitial(String placement) {
        Log.i(TAG, "cache " + placement);
    }

    @Override
    public void showInterstitial(String placement) {
        Log.i(TAG, "show " + placement + " (no advert service wired)");
    }

    @Override
    public void showRewardedVideo(String placement) {
        Log.i(TAG, "show " + placement + " (no advert service wired)");
    }
}
