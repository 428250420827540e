// total is the running total of the cart
class Cart {
    private int total = 0;      /* the total so far */
    private int totalCount;

    void add(int price) {
        total = total + price;
        log("total: " + total);
    }
}
