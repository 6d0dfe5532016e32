# Front left tweeter on output 1, 2.5 ms (120 samples at 48 kHz) from the microphone.
semantic_id=HT-L
label=Tweeter left
delay_samples=120
gain_db=-6
polarity_inverted=0
biquad=peaking,5000,1.4,2
