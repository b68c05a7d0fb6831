package com.zephyrdash;

/**
 * The advertising and analytics services the game calls, as the native library reaches them.
 * Called on the main thread. A rewarded video that paid out reports back through
 * {@link ZephyrdashActivity#nativeAdReward}, from any thread.
 */
public interface AdServices {
    void initAdColony();

    /** Starts analytics; the configuration is null when the game passes none. */
    void initAnalytics(String configuration);

    void initAdMob();

    void cacheInterstitial(String placement);

    void showInterstitial(String placement);

    void showRewardedVideo(String placement);
}
