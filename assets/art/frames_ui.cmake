# Sprite-sheet frames of the screens around a run (menus, level select, store, pause, result).
# Each name is assets/art/frames/<name>.svg and becomes the frame "<name>.png".
set(ZD_FRAMES_UI
  bt_play bt_home
  rl_playbt rl_homebt rl_charbt
  m_title m_text
  m_bt_muteon m_bt_muteoff m_bt_reward m_bt_credit m_bt_charselect m_bt_store
  ls_nextbt ls_backbt
  ls_itemshadow ls_itemshadow_1
  map1 map2 map2_d map3 map3_d map_coin map_coin_d
  m_sl_bt_reward m_sl_coininfo
  m_sl_lvbundle1 m_sl_lvbundle2 m_sl_coinlevel m_sl_removeads
  m_sl_small_bluebanner m_sl_small_redbanner m_sl_big_redbanner
)
